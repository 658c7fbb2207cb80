import { afterEach, describe, expect, it, vi } from 'vitest'
import { convertFile } from './convert'
import { proposedWorkspaceName } from './preview'

const TEXT = JSON.stringify({ info: { name: 'Shop' }, item: [{ name: 'Users', item: [{ name: 'list', request: { method: 'GET', url: 'https://h.test/u' } }] }] })

/**
 * A stand-in for the import worker that converts as the real one does and
 * records what the page asks; `breakOnTake` makes it fail instead of
 * answering for the collections.
 */
function fakeWorker(breakOnTake: boolean) {
  const asked: unknown[] = []
  class FakeWorker {
    onmessage: ((e: { data: unknown }) => void) | null = null
    onerror: (() => void) | null = null
    private held = new Map<number, unknown>()
    postMessage(job: { id: number; kind?: 'postman'; file?: File; take?: true }) {
      asked.push(job.take ? 'take' : 'file')
      const answer = (data: unknown) => setTimeout(() => this.onmessage?.({ data }), 0)
      if (job.take) {
        if (breakOnTake) setTimeout(() => this.onerror?.(), 0)
        else answer({ id: job.id, result: this.held.get(job.id) })
        return
      }
      void convertFile(job.kind!, job.file!).then((outcome) => {
        if (!outcome.ok) return answer({ id: job.id, shown: outcome })
        this.held.set(job.id, outcome.result)
        answer({ id: job.id, shown: { ok: true, preview: outcome.preview, workspaceName: proposedWorkspaceName(outcome.result, job.file!.name, 'postman') } })
      })
    }
    terminate() {}
  }
  vi.stubGlobal('Worker', FakeWorker)
  return asked
}

describe('converting off the page thread', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
    vi.resetModules()
  })

  it.each([
    ['the worker hands them over', false],
    ['the worker breaks first, so the page converts the file', true],
  ])('the collections are asked for once, after the preview: %s', async (_, breakOnTake) => {
    const asked = fakeWorker(breakOnTake)
    const { convertOffThread } = await import('./convert-off-thread')
    const file = new File([TEXT], 'shop.json')
    const expected = await convertFile('postman', file)
    const outcome = await convertOffThread('postman', file)
    expect(asked).toEqual(['file'])
    if (!outcome.ok || !expected.ok) throw new Error('the file should convert')
    expect(outcome.preview).toEqual(expected.preview)
    expect(outcome.workspaceName).toBe('Users')
    const [first, second] = await Promise.all([outcome.result(), outcome.result()])
    expect(first).toEqual(expected.result)
    expect(second).toBe(first)
    expect(asked).toEqual(['file', 'take'])
  })
})
