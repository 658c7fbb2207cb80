import type { HistoryEntry } from '../../shell/data/types'
import { displayedResponse } from './displayed'

const entry = (over: Partial<HistoryEntry> = {}): HistoryEntry => ({
  id: 'h1',
  requestId: null,
  workspaceId: 'w',
  method: 'GET',
  url: 'http://h.test',
  requestHeaders: '{}',
  requestBody: null,
  responseStatus: 404,
  responseHeaders: '{"content-type":"application/json"}',
  responseBody: '{"a":1}',
  responseSize: 7,
  duration: 12,
  createdAt: 1000,
  ...over,
})

const current = { status: 200, statusText: 'OK', headers: { a: 'b' }, body: 'now', size: 3, duration: 5 }

describe('displayedResponse', () => {
  it.each([
    ['no selection shows the current response', null, [entry()], current],
    ['a missing entry shows the current response', 'gone', [entry()], current],
    ['no history shows the current response', 'h1', undefined, current],
  ])('%s', (_n, selected, history, expected) => {
    expect(displayedResponse(current, history, selected)).toBe(expected)
  })

  it('shows a chosen entry with the status text from the table', () => {
    expect(displayedResponse(current, [entry()], 'h1')).toEqual({
      status: 404,
      statusText: 'Not Found',
      headers: { 'content-type': 'application/json' },
      body: '{"a":1}',
      size: 7,
      duration: 12,
      ranAt: 1000,
    })
  })

  it.each([
    ['headers that are not JSON', { responseHeaders: 'nope' }, {}],
    ['headers that are a list', { responseHeaders: '[1]' }, {}],
    ['a status outside the table', { responseStatus: 418 }, undefined],
  ])('reads %s without failing', (_n, over, headers) => {
    const d = displayedResponse(null, [entry(over)], 'h1')!
    if (headers) expect(d.headers).toEqual(headers)
    if ('responseStatus' in over) expect(d.statusText).toBe('Unknown')
  })

  it('reads a missing body as empty', () => {
    expect(displayedResponse(null, [entry({ responseBody: null })], 'h1')!.body).toBe('')
  })
})
