// @vitest-environment node
import { LIMITS } from './messages'
import { ScriptSandbox, type SandboxWorker } from './ScriptSandbox'
import { runScript } from './sandbox-worker'
import type { ContextMessage } from './types'

type Behaviour = (context: ContextMessage, worker: FakeWorker) => void

/** Delivers messages asynchronously and cloned, as a real worker channel does. */
class FakeWorker implements SandboxWorker {
  onmessage: SandboxWorker['onmessage'] = null
  onerror: SandboxWorker['onerror'] = null
  terminated = false
  received: ContextMessage[] = []

  constructor(private readonly behaviour: Behaviour) {}

  postMessage(message: ContextMessage): void {
    const copy = structuredClone(message)
    this.received.push(copy)
    queueMicrotask(() => this.behaviour(copy, this))
  }

  emit(data: unknown): void {
    queueMicrotask(() => {
      if (!this.terminated) this.onmessage?.({ data } as MessageEvent)
    })
  }

  fail(message?: string): void {
    const event = { message, defaultPrevented: false, preventDefault() { this.defaultPrevented = true } }
    queueMicrotask(() => this.onerror?.(event as unknown as ErrorEvent))
  }

  terminate(): void {
    this.terminated = true
  }
}

const realScript: Behaviour = (context, worker) => void runScript(context, (m) => worker.emit(m))

function sandboxWith(behaviour: Behaviour) {
  const workers: FakeWorker[] = []
  const sandbox = new ScriptSandbox(() => {
    const w = new FakeWorker(behaviour)
    workers.push(w)
    return w
  })
  return { sandbox, workers }
}

const CONTEXT = { request: { url: 'https://h.test', method: 'POST' }, variables: { a: '1' } }

describe('ScriptSandbox', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it('answers a blank script at once without a worker', async () => {
    const { sandbox, workers } = sandboxWith(realScript)
    for (const script of ['', '  \n\t']) {
      expect(await sandbox.run(script, CONTEXT)).toEqual({ headers: {}, variables: {}, logs: [] })
    }
    expect(workers).toHaveLength(0)
  })

  it('says when the platform has no workers', async () => {
    const message = 'Script execution is not supported in this environment'
    expect(await new ScriptSandbox(null).run('x', CONTEXT)).toEqual({ headers: {}, variables: {}, logs: [`[error] ${message}`], error: message })
  })

  it('runs a script, collects what it set and stops the worker', async () => {
    const { sandbox, workers } = sandboxWith(realScript)
    const result = await sandbox.run('tavelin.setHeader("X-A", tavelin.getVariable("a")); tavelin.setVariable("t", 2); console.warn("w")', CONTEXT)
    expect(result).toEqual({ headers: { 'X-A': '1' }, variables: { t: '2' }, logs: ['[warn] w'] })
    expect(workers[0].received).toEqual([{ script: expect.any(String), variables: { a: '1' }, request: { url: 'https://h.test', method: 'POST' } }])
    expect(workers[0].terminated).toBe(true)
  })

  it('keeps a header set before a throw', async () => {
    const { sandbox } = sandboxWith(realScript)
    const result = await sandbox.run('tavelin.setHeader("X-Id", 1); throw new Error("bad")', CONTEXT)
    expect(result).toEqual({ headers: { 'X-Id': '1' }, variables: {}, logs: ['[error] Script failed: bad'], error: 'bad' })
  })

  it('stops an endless script after five seconds, keeping what it set', async () => {
    vi.useFakeTimers()
    const { sandbox, workers } = sandboxWith((_c, w) => w.emit({ type: 'setHeader', key: 'Early', value: 'yes' }))
    const pending = sandbox.run('for (;;) {}', CONTEXT)
    await vi.advanceTimersByTimeAsync(4999)
    expect(workers[0].terminated).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(await pending).toEqual({
      headers: { Early: 'yes' },
      variables: {},
      logs: ['[error] Script timed out after 5 seconds'],
      error: 'Script timed out after 5 seconds',
    })
    expect(workers[0].terminated).toBe(true)
  })

  it('drops forged and malformed messages and ignores what comes after the end', async () => {
    const { sandbox } = sandboxWith((_c, w) => {
      w.emit({ type: 'setHeader', key: '__proto__', value: 'polluted' })
      w.emit({ type: 'setHeader', key: 'X-Num', value: 5 })
      w.emit({ type: 'setVariable', key: 'constructor', value: 'x' })
      w.emit({ type: 'log', level: 'debug', args: ['hidden'] })
      w.emit({ type: 'eval', code: '1' })
      w.emit('done')
      w.emit({ type: 'setHeader', key: 'X-Ok', value: 'ok' })
      w.emit({ type: 'done' })
      w.emit({ type: 'setHeader', key: 'X-Late', value: 'late' })
      w.emit({ type: 'error', message: 'late' })
    })
    const result = await sandbox.run('x', CONTEXT)
    expect(result).toEqual({ headers: { 'X-Ok': 'ok' }, variables: {}, logs: [] })
    expect(Object.getPrototypeOf(result.headers)).toBe(Object.prototype)
    expect(({} as Record<string, unknown>).polluted).toBeUndefined()
  })

  it('stops a script that floods the channel, keeping what it set', async () => {
    const { sandbox, workers } = sandboxWith((_c, w) => {
      w.emit({ type: 'setHeader', key: 'X-A', value: '1' })
      for (let i = 0; i < LIMITS.messages + 50; i++) w.emit({ type: 'bogus' })
    })
    const message = `Script sent more than ${LIMITS.messages} messages`
    expect(await sandbox.run('x', CONTEXT)).toEqual({ headers: { 'X-A': '1' }, variables: {}, logs: [`[error] ${message}`], error: message })
    expect(workers[0].terminated).toBe(true)
  })

  const errorEvents: Array<[string, string | undefined, string]> = [
    ['with a message', 'Uncaught SyntaxError', 'Uncaught SyntaxError'],
    ['without one, as a failed load', undefined, 'Worker execution failed'],
  ]
  it.each(errorEvents)('reports a worker error event %s', async (_name, message, want) => {
    const { sandbox } = sandboxWith((_c, w) => w.fail(message))
    expect(await sandbox.run('x', CONTEXT)).toEqual({ headers: {}, variables: {}, logs: [`[error] Script failed: ${want}`], error: want })
  })

  it('reports a worker that cannot be created', async () => {
    const sandbox = new ScriptSandbox(() => {
      throw new DOMException('Refused by policy', 'SecurityError')
    })
    expect(await sandbox.run('x', CONTEXT)).toEqual({
      headers: {},
      variables: {},
      logs: ['[error] Failed to create worker: Refused by policy'],
      error: 'Refused by policy',
    })
  })

  it('runs each script in a worker that has run nothing before, started ahead after the first run', async () => {
    const { sandbox, workers } = sandboxWith(realScript)
    await sandbox.run('tavelin.setHeader("n", "1")', CONTEXT)
    expect(workers).toHaveLength(2)
    expect(workers[1].received).toEqual([])
    const second = await sandbox.run('tavelin.setHeader("n", "2")', CONTEXT)
    expect(second.headers).toEqual({ n: '2' })
    expect(workers).toHaveLength(3)
    expect(workers.map((w) => w.received.length)).toEqual([1, 1, 0])
    expect(workers.map((w) => w.terminated)).toEqual([true, true, false])
  })

  it('reports an error the worker started ahead raised while idle', async () => {
    let made = 0
    const sandbox = new ScriptSandbox(() => {
      const w = new FakeWorker(realScript)
      if (++made === 2) w.fail('Failed to load the worker file')
      return w
    })
    await sandbox.run('1', CONTEXT)
    await Promise.resolve()
    expect(await sandbox.run('1', CONTEXT)).toEqual({
      headers: {},
      variables: {},
      logs: ['[error] Script failed: Failed to load the worker file'],
      error: 'Failed to load the worker file',
    })
  })

  it('hands the worker text variables only', async () => {
    const { sandbox, workers } = sandboxWith(realScript)
    await sandbox.run('1', { request: CONTEXT.request, variables: JSON.parse('{"__proto__":"p","n":5,"s":"t"}') })
    expect(workers[0].received[0].variables).toEqual(JSON.parse('{"__proto__":"p","s":"t"}'))
  })
})
