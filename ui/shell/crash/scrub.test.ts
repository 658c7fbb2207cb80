import { scrubBreadcrumb, scrubEvent, stripUrl, stripUrlsInText } from './scrub'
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
