import { maskPostmanArgs, scrubBreadcrumb, scrubEvent, stripUrl, stripUrlsInText } from './scrub'
import type { Event } from '@sentry/react'

describe('stripUrl', () => {
  it.each([
    ['https://api.example.com/users?token=abc#top', 'https://api.example.com/users'],
    ['https://api.example.com/users#x?y', 'https://api.example.com/users'],
    ['https://api.example.com/plain', 'https://api.example.com/plain'],
    ['', ''],
  ])('%s', (input, expected) => {
    expect(stripUrl(input)).toBe(expected)
  })

  it('strips every address inside a span description', () => {
    expect(stripUrlsInText('GET https://a.test/x?q=1 then https://b.test/y#f')).toBe('GET https://a.test/x then https://b.test/y')
  })
})

describe('scrubEvent', () => {
  it('drops headers, bodies, cookies and query strings of the page request', () => {
    const event: Event = {
      request: {
        url: 'tavelin://localhost/index.html?debug=1',
        headers: { Authorization: 'Bearer x' },
        data: '{"password":"p"}',
        cookies: { a: 'b' },
        query_string: 'debug=1',
      },
      transaction: '/requests?id=5',
    }
    const out = scrubEvent(event)
    expect(out.request).toEqual({ url: 'tavelin://localhost/index.html' })
    expect(out.transaction).toBe('/requests')
  })

  it('cleans spans and breadcrumbs of a trace', () => {
    const event: Event = {
      type: 'transaction',
      spans: [
        {
          description: 'POST https://api.test/login?user=me',
          data: { url: 'https://api.test/login?user=me', 'http.query': 'user=me', 'http.fragment': 'f' },
        } as never,
      ],
      breadcrumbs: [{ category: 'fetch', data: { url: 'https://x.test/a?k=v', method: 'GET', body: 'secret' } }],
    }
    const out = scrubEvent(event)
    const span = out.spans![0] as { description: string; data: Record<string, unknown> }
    expect(span.description).toBe('POST https://api.test/login')
    expect(span.data).toEqual({ url: 'https://api.test/login' })
    expect(out.breadcrumbs![0].data).toEqual({ url: 'https://x.test/a', method: 'GET' })
  })
})

describe('scrubBreadcrumb', () => {
  it('cuts queries out of navigation addresses', () => {
    const crumb = scrubBreadcrumb({ category: 'navigation', data: { from: '/a?x=1', to: '/b#y' } })
    expect(crumb.data).toEqual({ from: '/a', to: '/b' })
  })
})

describe('Postman arguments', () => {
  it.each([
    ['invoke postman_verify_key {"apiKey":"PMAK-1"}', 'invoke postman_verify_key [masked]'],
    ['postman_get_collection failed for 12-abc\nnext line', 'postman_get_collection [masked]\nnext line'],
    ['list_workspaces {"x":1}', 'list_workspaces {"x":1}'],
  ])('%s', (input, expected) => {
    expect(maskPostmanArgs(input)).toBe(expected)
  })

  it('masks keys and command arguments in breadcrumbs, spans and traces', () => {
    const event: Event = {
      type: 'transaction',
      spans: [{ description: 'postman_list_collections PMAK-2 w1', data: { command: 'postman_list_collections', args: { apiKey: 'PMAK-2' } } } as never],
      breadcrumbs: [{ category: 'console', message: 'retry postman_verify_key PMAK-3', data: { 'X-Api-Key': 'PMAK-3', apiKey: 'PMAK-3', other: 1 } }],
      contexts: { trace: { data: { cmd: 'postman_get_collection', arguments: ['PMAK-4', 'c1'] } } as never },
    }
    const text = JSON.stringify(scrubEvent(event))
    expect(text).not.toMatch(/PMAK/)
    expect(event.breadcrumbs![0].data).toEqual({ 'X-Api-Key': '[masked]', apiKey: '[masked]', other: 1 })
  })
})
