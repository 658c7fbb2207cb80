import { describe, expect, it } from 'vitest'
import { asciiJsonText } from './json-bytes'

// A small seeded generator, so that a failure names an input that can be
// made again.
function generator(seed: number) {
  let state = seed >>> 0
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0
    let t = state
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
  const int = (n: number) => Math.floor(next() * n)
  const pick = <T,>(items: readonly T[]) => items[int(items.length)]
  return { next, int, pick }
}

type Random = ReturnType<typeof generator>

// Characters that take the decoder's every path: ASCII, two-, three- and
// four-byte sequences, escapes and backslashes before them.
const PIECES = ['a', 'Z', ' ', '\\', '"', '\n', '\t', 'é', 'ß', '€', '中', '\u0301', '\ufeff', '😀', '𝄞', '\u2028', '\u00a0', '\u007f', '\\u00e9', '\\\\']

function randomString(r: Random): string {
  let s = ''
  const n = r.int(8)
  for (let i = 0; i < n; i++) s += r.pick(PIECES)
  return s
}

function randomValue(r: Random, depth: number): unknown {
  const kind = depth > 3 ? r.int(4) : r.int(6)
  if (kind === 0) return randomString(r)
  if (kind === 1) return r.int(2000) - 1000 + r.pick([0, 0.5, 1e-7])
  if (kind === 2) return r.pick([true, false, null])
  if (kind === 3) return randomString(r).repeat(r.int(3))
  if (kind === 4) return Array.from({ length: r.int(4) }, () => randomValue(r, depth + 1))
  return Object.fromEntries(Array.from({ length: r.int(4) }, () => [randomString(r), randomValue(r, depth + 1)]))
}

// A JSON text with its blanks and escapes varied, then as often as not
// damaged: a byte changed, cut short, or bytes that are not UTF-8.
function randomBytes(r: Random): Uint8Array {
  let text = JSON.stringify(randomValue(r, 0), null, r.pick([undefined, 1, 2, '\t']))
  if (r.next() < 0.3) text = text.replace(/"([^"\\]*)"/g, (_, inner: string) => `"${inner.replace(/[^\x00-\x7f]/g, (c) => r.next() < 0.5 ? c : `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`)}"`)
  let bytes = new TextEncoder().encode((r.next() < 0.1 ? '\ufeff' : '') + text)
  const damage = r.int(6)
  if (damage === 0 && bytes.length > 0) {
    bytes = bytes.slice()
    bytes[r.int(bytes.length)] = r.int(256)
  } else if (damage === 1) {
    bytes = bytes.slice(0, r.int(bytes.length + 1))
  } else if (damage === 2) {
    const at = r.int(bytes.length + 1)
    const bad = r.pick([[0xff], [0xc3], [0xe2, 0x82], [0xed, 0xa0, 0x80], [0xf0, 0x9f, 0x98], [0x80]])
    bytes = new Uint8Array([...bytes.subarray(0, at), ...bad, ...bytes.subarray(at)])
  }
  // Some texts sit at an odd place of their buffer, as a slice of a file does.
  if (r.next() < 0.3) {
    const offset = 1 + r.int(3)
    const holder = new Uint8Array(bytes.length + offset)
    holder.set(bytes, offset)
    bytes = holder.subarray(offset)
  }
  return bytes
}

function parsed(text: string): { value: unknown } | { error: true } {
  try {
    return { value: JSON.parse(text) }
  } catch {
    return { error: true }
  }
}

describe('asciiJsonText against TextDecoder and JSON.parse', () => {
  it('reads every generated and damaged text as the decoded text reads, and leaves the bytes as they were', () => {
    const r = generator(20261217)
    for (let n = 0; n < 20_000; n++) {
      const bytes = randomBytes(r)
      const before = bytes.slice()
      const text = asciiJsonText(bytes)
      expect(bytes, `input ${n}: the bytes are put back`).toEqual(before)
      let valid = true
      try {
        new TextDecoder('utf-8', { fatal: true }).decode(bytes)
      } catch {
        valid = false
      }
      if (!valid) {
        expect(text, `input ${n}: bytes that are not UTF-8 are left to the decoder`).toBeNull()
        continue
      }
      if (text === null) continue
      expect(/^[\x00-\x7f]*$/.test(text), `input ${n}: the text is ASCII`).toBe(true)
      expect(parsed(text), `input ${n}: ${new TextDecoder().decode(bytes)}`).toEqual(parsed(new TextDecoder().decode(bytes)))
    }
  })
})
