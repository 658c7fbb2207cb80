// @vitest-environment node
import type { WorkerMessage } from './types'
import { argumentText, closeStores, isolatedFetch, runScript, thrownText } from './sandbox-worker'

async function run(script: string, variables: Record<string, string> = {}, request = { url: 'https://h.test/{{p}}', method: 'GET' }) {
  const posted: WorkerMessage[] = []
  await runScript({ script, variables, request }, (m) => posted.push(structuredClone(m)))
  return posted
}

describe('the worker program', () => {
  it('posts header and variable calls as text, then done', async () => {
    expect(await run('tavelin.setHeader("X-Id", 1); tavelin.setVariable({ a: 1 }, undefined)')).toEqual([
      { type: 'setHeader', key: 'X-Id', value: '1' },
      { type: 'setVariable', key: '[object Object]', value: 'undefined' },
      { type: 'done' },
    ])
  })

  it('keeps what was set before a throw and reports its message', async () => {
    expect(await run('tavelin.setHeader("X-Id", 1); throw new Error("nope")')).toEqual([
      { type: 'setHeader', key: 'X-Id', value: '1' },
      { type: 'error', message: 'nope' },
    ])
  })

  const failures: Array<[string, string, string]> = [
    ['a thrown text', 'throw "plain"', 'plain'],
    ['a thrown number', 'throw 42', '42'],
    ['a compile error', 'let let = 1', ''],
    ['top-level await', 'await 1', ''],
    ['a console method that does not exist', 'console.info("x")', 'console.info is not a function'],
    ['a thrown value without a text form', 'throw Object.create(null)', '[object Object]'],
  ]
  it.each(failures)('reports %s', async (_name, script, message) => {
    const posted = await run(script)
    expect(posted).toHaveLength(1)
    expect(posted[0].type).toBe('error')
    if (message) expect(posted[0]).toEqual({ type: 'error', message })
  })

  it('logs each argument as text or JSON text', async () => {
    const posted = await run('console.log("a", 1, { b: 2 }); console.warn("x"); console.error(undefined, () => 1, null, [1])')
    expect(posted.slice(0, 3)).toEqual([
      { type: 'log', level: 'log', args: ['a', '1', '{"b":2}'] },
      { type: 'log', level: 'warn', args: ['x'] },
      { type: 'log', level: 'error', args: ['', '', 'null', '[1]'] },
    ])
  })

  it('logs values without a JSON form as empty instead of failing', async () => {
    const posted = await run('const o = {}; o.o = o; console.log(o, 10n)')
    expect(posted[0]).toEqual({ type: 'log', level: 'log', args: ['', ''] })
    expect(posted[1]).toEqual({ type: 'done' })
  })

  it('stops posting console lines past what the page keeps', async () => {
    const posted = await run('for (let i = 0; i < 5000; i++) console.log(i); tavelin.setHeader("After", "1")')
    expect(posted.filter((m) => m.type === 'log')).toHaveLength(1001)
    expect(posted.slice(-2)).toEqual([{ type: 'setHeader', key: 'After', value: '1' }, { type: 'done' }])
  })

  it('reads the context variables only, not those set in the run', async () => {
    const script = `
      tavelin.setVariable('token', 'new')
      console.log(String(tavelin.getVariable('token')), String(tavelin.getVariable('none')),
        String(tavelin.getVariable('constructor')), String(tavelin.getVariable({ toString: () => 'token' })))`
    const posted = await run(script, { token: 'old' })
    expect(posted[1]).toEqual({ type: 'log', level: 'log', args: ['old', 'undefined', 'undefined', 'old'] })
  })

  it('offers the request as edited and frozen', async () => {
    const posted = await run('tavelin.request.url = "changed"; console.log(tavelin.request.url, tavelin.request.method)')
    expect(posted[0]).toEqual({ type: 'log', level: 'log', args: ['https://h.test/{{p}}', 'GET'] })
    const strict = await run('"use strict"; tavelin.request.url = "changed"')
    expect(strict[0].type).toBe('error')
  })

  it('has no other members on tavelin or console', async () => {
    const posted = await run('console.log(Object.keys(tavelin).sort().join(), Object.keys(console).sort().join())')
    expect(posted[0]).toEqual({ type: 'log', level: 'log', args: ['getVariable,request,setHeader,setVariable', 'error,log,warn'] })
  })

  it('waits for a promise the script returns', async () => {
    const posted = await run('return Promise.resolve("t").then((t) => tavelin.setHeader("Authorization", "Bearer " + t))')
    expect(posted).toEqual([{ type: 'setHeader', key: 'Authorization', value: 'Bearer t' }, { type: 'done' }])
    const rejected = await run('return Promise.reject(new Error("no token"))')
    expect(rejected).toEqual([{ type: 'error', message: 'no token' }])
  })

  it('does not wait for work a script leaves pending', async () => {
    const posted = await run('setTimeout(() => tavelin.setHeader("Late", "1"), 0)')
    expect(posted).toEqual([{ type: 'done' }])
  })

  it('reads a malformed context as empty', async () => {
    const posted: WorkerMessage[] = []
    await runScript({ script: 'console.log(tavelin.request.url, typeof tavelin.getVariable("x"))', variables: { x: 5 }, request: null }, (m) => posted.push(m))
    expect(posted[0]).toEqual({ type: 'log', level: 'log', args: ['', 'undefined'] })
    const none: WorkerMessage[] = []
    await runScript(null, (m) => none.push(m))
    expect(none).toEqual([{ type: 'done' }])
  })
})

describe('text helpers', () => {
  it('turns arguments and thrown values into text', () => {
    expect([argumentText('s'), argumentText(1.5), argumentText(true), argumentText(Symbol('x'))]).toEqual(['s', '1.5', 'true', ''])
    expect([thrownText(new TypeError('t')), thrownText('x'), thrownText(null)]).toEqual(['t', 'x', 'null'])
  })
})

describe('closing the lasting stores', () => {
  // A worker's globals as engines lay them out: interface objects on the
  // global itself, attributes on its prototypes, storage on the navigator's.
  function workerLikeScope() {
    class Scope {
      get indexedDB() {
        return { open() {} }
      }
      get caches() {
        return { open() {} }
      }
    }
    class Navigator {
      get storage() {
        return { getDirectory() {} }
      }
    }
    const scope = Object.create(Object.create(Scope.prototype)) as Record<string, unknown>
    Object.assign(scope, { Worker: class {}, SharedWorker: class {}, BroadcastChannel: class {}, fetch: () => {}, Request, navigator: new Navigator() })
    return scope
  }

  it('leaves the script no store and no further worker, and keeps the rest', () => {
    const scope = workerLikeScope()
    Object.assign(scope, { XMLHttpRequest: class {}, EventSource: class {}, WebSocket: class {} })
    expect(closeStores(scope)).toEqual([])
    for (const name of ['indexedDB', 'caches', 'Worker', 'SharedWorker', 'BroadcastChannel', 'XMLHttpRequest', 'EventSource', 'WebSocket']) {
      expect([name, name in scope, scope[name]]).toEqual([name, false, undefined])
    }
    expect((scope.navigator as Record<string, unknown>).storage).toBeUndefined()
    expect(typeof scope.fetch).toBe('function')
  })

  it('lets the script fetch only without the HTTP cache and the cookie jar, whatever it asks', async () => {
    const sent: Request[] = []
    class Scope {
      fetch(input: Request) {
        sent.push(input)
        return Promise.resolve(new Response('ok'))
      }
    }
    const scope = Object.create(Scope.prototype) as Record<string, unknown>
    scope.Request = Request
    expect(closeStores(scope)).toEqual([])
    const fetch = scope.fetch as typeof globalThis.fetch
    await fetch('https://h.test/a', { cache: 'force-cache', credentials: 'include', headers: { 'X-A': '1' } })
    await fetch(new Request('https://h.test/b', { cache: 'only-if-cached', mode: 'same-origin', credentials: 'include', method: 'POST', body: 'b' }))
    await fetch(new URL('https://h.test/c'), { cache: 'default' })
    expect(sent.map((r) => [r.url, r.method, r.cache, r.credentials])).toEqual([
      ['https://h.test/a', 'GET', 'no-store', 'omit'],
      ['https://h.test/b', 'POST', 'no-store', 'omit'],
      ['https://h.test/c', 'GET', 'no-store', 'omit'],
    ])
    expect(sent[0].headers.get('X-A')).toBe('1')
    expect(await sent[1].text()).toBe('b')
    // The engine's own fetch is not left on a prototype for the script to call.
    expect(Object.getPrototypeOf(scope).fetch).toBeUndefined()
    expect(Reflect.deleteProperty(scope, 'fetch')).toBe(false)
    await expect(fetch('not a url')).rejects.toThrow()
  })

  it('passes the caller a request it cannot build as a rejection', async () => {
    const fetch = isolatedFetch(() => Promise.resolve(new Response('')), Request)
    await expect(fetch('https://h.test/', { method: 'GET', body: 'x' })).rejects.toThrow(TypeError)
  })

  it('hides a store it cannot delete, and names one it cannot hide', () => {
    const hidden = workerLikeScope()
    Object.defineProperty(Object.getPrototypeOf(hidden), 'indexedDB', { value: {}, configurable: false })
    expect(closeStores(hidden)).toEqual([])
    expect(hidden.indexedDB).toBeUndefined()

    const stuck = workerLikeScope()
    Object.defineProperty(stuck, 'caches', { value: {}, configurable: false })
    expect(closeStores(stuck)).toEqual(['caches'])
  })
})
