import { checkWorkerMessage, LIMITS, logLine, RunRecord } from './messages'
import type { WorkerMessage } from './types'

describe('checkWorkerMessage', () => {
  const long = (n: number) => 'x'.repeat(n)
  const cases: Array<[string, unknown, WorkerMessage | null]> = [
    ['a header', { type: 'setHeader', key: 'X-A', value: '1' }, { type: 'setHeader', key: 'X-A', value: '1' }],
    ['a variable', { type: 'setVariable', key: 'v', value: '' }, { type: 'setVariable', key: 'v', value: '' }],
    ['extra members are not carried', { type: 'done', extra: { deep: 1 } }, { type: 'done' }],
    ['an error', { type: 'error', message: 'boom' }, { type: 'error', message: 'boom' }],
    ['a log', { type: 'log', level: 'warn', args: ['a', 'b'] }, { type: 'log', level: 'warn', args: ['a', 'b'] }],
    ['null', null, null],
    ['a text', 'done', null],
    ['a list', [{ type: 'done' }], null],
    ['an unknown type', { type: 'setCookie', key: 'a', value: 'b' }, null],
    ['a type that is no text', { type: ['done'] }, null],
    ['a number value', { type: 'setHeader', key: 'X-A', value: 1 }, null],
    ['a missing key', { type: 'setVariable', value: 'v' }, null],
    ['an object key', { type: 'setHeader', key: { toString: () => 'X' }, value: 'v' }, null],
    ['the key __proto__', { type: 'setHeader', key: '__proto__', value: 'x' }, null],
    ['the key constructor', { type: 'setVariable', key: 'constructor', value: 'x' }, null],
    ['the key prototype', { type: 'setVariable', key: 'prototype', value: 'x' }, null],
    ['a name over the limit', { type: 'setHeader', key: long(LIMITS.keyLength + 1), value: 'v' }, null],
    ['a value over the limit', { type: 'setVariable', key: 'v', value: long(LIMITS.valueLength + 1) }, null],
    ['an unknown level', { type: 'log', level: 'info', args: [] }, null],
    ['log args that are not all text', { type: 'log', level: 'log', args: ['a', 2] }, null],
    ['log args that are no list', { type: 'log', level: 'log', args: 'a' }, null],
    ['an error without text', { type: 'error', message: new Error('x') }, null],
  ]
  it.each(cases)('%s', (_name, data, want) => {
    expect(checkWorkerMessage(data)).toEqual(want)
  })

  it('cuts a long error text', () => {
    const m = checkWorkerMessage({ type: 'error', message: long(LIMITS.lineLength * 3) })
    expect(m).toEqual({ type: 'error', message: `${long(LIMITS.lineLength)}…` })
  })
})

describe('logLine', () => {
  const cases: Array<[WorkerMessage & { type: 'log' }, string]> = [
    [{ type: 'log', level: 'log', args: ['a', '1', '{"b":2}'] }, 'a 1 {"b":2}'],
    [{ type: 'log', level: 'warn', args: ['x'] }, '[warn] x'],
    [{ type: 'log', level: 'error', args: [] }, '[error] '],
    [{ type: 'log', level: 'log', args: ['', ''] }, ' '],
  ]
  it.each(cases)('%j', (m, want) => {
    expect(logLine(m.level, m.args)).toBe(want)
  })

  it('cuts a line at the limit without joining everything', () => {
    const args = Array.from({ length: 100_000 }, () => 'word')
    expect(logLine('log', args)).toHaveLength(LIMITS.lineLength + 1)
  })
})

describe('RunRecord', () => {
  it('keeps the later value of a name and the first-set order', () => {
    const r = new RunRecord()
    r.apply({ type: 'setHeader', key: 'B', value: '1' })
    r.apply({ type: 'setHeader', key: 'A', value: '2' })
    r.apply({ type: 'setHeader', key: 'B', value: '3' })
    r.apply({ type: 'setHeader', key: 'b', value: '4' })
    expect(r.result().headers).toEqual({ B: '3', A: '2', b: '4' })
    expect(Object.keys(r.result().headers)).toEqual(['B', 'A', 'b'])
  })

  it('caps distinct names, still replacing known ones, and says so once', () => {
    const r = new RunRecord()
    for (let i = 0; i < LIMITS.entries + 5; i++) r.apply({ type: 'setVariable', key: `v${i}`, value: 'x' })
    r.apply({ type: 'setVariable', key: 'v0', value: 'changed' })
    const { variables, logs } = r.result()
    expect(Object.keys(variables)).toHaveLength(LIMITS.entries)
    expect(variables.v0).toBe('changed')
    expect(logs).toEqual([`[warn] Variable limit of ${LIMITS.entries} reached; further names are ignored`])
  })

  it('caps console lines but always keeps the failure line', () => {
    const r = new RunRecord()
    for (let i = 0; i < LIMITS.logLines + 10; i++) r.apply({ type: 'log', level: 'log', args: [String(i)] })
    expect(r.apply({ type: 'error', message: 'boom' })).toBe(true)
    const { logs } = r.result('boom')
    expect(logs).toHaveLength(LIMITS.logLines + 2)
    expect(logs.at(-2)).toBe(`[warn] Log limit of ${LIMITS.logLines} lines reached; further lines are dropped`)
    expect(logs.at(-1)).toBe('[error] Script failed: boom')
  })

  it('ends the run on done and error only', () => {
    const r = new RunRecord()
    expect(r.apply({ type: 'log', level: 'log', args: [] })).toBe(false)
    expect(r.apply({ type: 'setHeader', key: 'a', value: 'b' })).toBe(false)
    expect(r.apply({ type: 'done' })).toBe(true)
    expect(r.result()).not.toHaveProperty('error')
  })
})
