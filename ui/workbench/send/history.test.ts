import type { AddHistoryData } from '../../shell/data/types'
import type { RequestResponse, WireRequest } from '../transport/types'
import { historyEntry, recordHistory, type HistorySink } from './history'

const wire: WireRequest = { method: 'POST', url: 'https://h.test/?a=1', headers: { B: '1', A: '2' }, body: '{}' }
const response: RequestResponse = { status: 201, statusText: 'Created', headers: { 'content-type': 'x' }, body: 'ok', size: 2, duration: 12.5 }

describe('historyEntry', () => {
  it('records the send as built and the answer', () => {
    expect(historyEntry('ws', 'req', 'POST', wire, response)).toEqual({
      requestId: 'req',
      workspaceId: 'ws',
      method: 'POST',
      url: 'https://h.test/?a=1',
      requestHeaders: '{"B":"1","A":"2"}',
      requestBody: '{}',
      responseStatus: 201,
      responseHeaders: '{"content-type":"x"}',
      responseBody: 'ok',
      responseSize: 2,
      duration: 13,
    })
  })

  const cases: Array<[string, Partial<WireRequest>, Partial<RequestResponse>, Partial<AddHistoryData>]> = [
    ['no body', { body: undefined }, {}, { requestBody: null }],
    ['a form body', { body: new FormData() }, {}, { requestBody: null }],
    ['an empty answer body', {}, { body: '' }, { responseBody: null }],
    ['12.4 ms', {}, { duration: 12.4 }, { duration: 12 }],
    ['0.5 ms', {}, { duration: 0.5 }, { duration: 1 }],
    ['a transfer failure', {}, { status: 0, headers: {}, body: '', size: 0, error: 'Connection error: x' }, { responseStatus: 0, responseHeaders: '{}' }],
  ]
  it.each(cases)('%s', (_name, w, r, want) => {
    expect(historyEntry('ws', null, 'GET', { ...wire, ...w }, { ...response, ...r })).toMatchObject(want)
  })
})

describe('recordHistory', () => {
  const entry = (workspaceId: string) => historyEntry(workspaceId, null, 'GET', wire, response)

  it('records into the active workspace', () => {
    const add = vi.fn()
    recordHistory({ activeWorkspaceId: () => 'ws', addHistoryEntry: add }, entry)
    expect(add).toHaveBeenCalledWith(expect.objectContaining({ workspaceId: 'ws' }))
  })

  it('records nothing without an active workspace or a sink', () => {
    const add = vi.fn()
    for (const id of [null, undefined, '']) recordHistory({ activeWorkspaceId: () => id, addHistoryEntry: add }, entry)
    recordHistory(null, entry)
    expect(add).not.toHaveBeenCalled()
  })

  it('never throws when recording fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const throwing: HistorySink = { activeWorkspaceId: () => 'ws', addHistoryEntry: () => { throw new Error('db') } }
    const rejecting: HistorySink = { activeWorkspaceId: () => 'ws', addHistoryEntry: () => Promise.reject('locked') }
    expect(() => recordHistory(throwing, entry)).not.toThrow()
    expect(() => recordHistory(rejecting, entry)).not.toThrow()
    await new Promise((r) => setTimeout(r, 0))
    expect(warn).toHaveBeenCalledTimes(2)
    warn.mockRestore()
  })

  it('hands every failure to the caller, thrown or later, and a success to nobody', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const failures: unknown[] = []
    const onFailure = (err: unknown) => failures.push(err)
    const disk = new Error('database or disk is full')
    recordHistory({ activeWorkspaceId: () => 'ws', addHistoryEntry: () => { throw disk } }, entry, undefined, onFailure)
    recordHistory({ activeWorkspaceId: () => 'ws', addHistoryEntry: () => Promise.reject('locked') }, entry, 'h-1', onFailure)
    recordHistory({ activeWorkspaceId: () => 'ws', addHistoryEntry: () => Promise.resolve() }, entry, undefined, onFailure)
    await new Promise((r) => setTimeout(r, 0))
    expect(failures).toEqual([disk, 'locked'])
    vi.restoreAllMocks()
  })
})
