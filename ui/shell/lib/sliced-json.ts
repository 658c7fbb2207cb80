// Long lists written or mapped a few items at a time, with the window's
// frames drawn in between: an import of three hundred thousand requests
// written out in one task held the window for seconds.
import { nextFrame } from './frames'

/** Script time one slice may take before the next frame is drawn. */
export const SLICE_BUDGET_MS = 12

/** Calls `each` on every item in order, yielding a frame whenever a slice's time is spent. */
export async function forEachInSlices<T>(items: readonly T[], each: (item: T, index: number) => void, budgetMs = SLICE_BUDGET_MS): Promise<void> {
  let start = performance.now()
  for (let i = 0; i < items.length; i++) {
    each(items[i], i)
    if (i + 1 < items.length && performance.now() - start >= budgetMs) {
      await nextFrame()
      start = performance.now()
    }
  }
}

/** `items.map(fn)`, in slices. */
export async function mapInSlices<T, U>(items: readonly T[], fn: (item: T) => U, budgetMs = SLICE_BUDGET_MS): Promise<U[]> {
  const out: U[] = new Array(items.length)
  await forEachInSlices(items, (item, i) => (out[i] = fn(item)), budgetMs)
  return out
}

/**
 * `text.split(separator)` in slices, except that an empty text has no
 * pieces: a text of three hundred thousand ids is read a slice per frame.
 */
export async function splitInSlices(text: string, separator: string, budgetMs = SLICE_BUDGET_MS): Promise<string[]> {
  if (separator.length === 0) throw new RangeError('The separator must not be empty')
  const out: string[] = []
  if (text.length === 0) return out
  let start = performance.now()
  let at = 0
  for (;;) {
    const end = text.indexOf(separator, at)
    if (end < 0) {
      out.push(text.slice(at))
      return out
    }
    out.push(text.slice(at, end))
    at = end + separator.length
    if ((out.length & 255) === 0 && performance.now() - start >= budgetMs) {
      await nextFrame()
      start = performance.now()
    }
  }
}

/**
 * The UTF-8 bytes of `JSON.stringify(value)`, with the list under `listKey`
 * written in slices, in parts of at most `partBytes` bytes (cut anywhere
 * between two characters). `value` is a plain object of JSON values (no
 * `toJSON` of its own); its members keep their order. The text is encoded
 * into the parts as it is written: one buffer of the whole, filled in one
 * task, took half a second on its own.
 */
export async function jsonPartsInSlices(
  value: Record<string, unknown>,
  listKey: string,
  partBytes: number,
  budgetMs = SLICE_BUDGET_MS,
): Promise<Uint8Array[]> {
  if (!(partBytes >= 4)) throw new RangeError('A part must hold any one character')
  const encoder = new TextEncoder()
  const parts: Uint8Array[] = []
  let part = new Uint8Array(partBytes)
  let used = 0
  const put = (s: string) => {
    while (s.length > 0) {
      const { read, written } = encoder.encodeInto(s, part.subarray(used))
      used += written
      if (read === s.length) return
      s = s.slice(read)
      parts.push(part.subarray(0, used))
      part = new Uint8Array(partBytes)
      used = 0
    }
  }
  let text = '{'
  let first = true
  for (const [key, member] of Object.entries(value)) {
    if (key !== listKey || !Array.isArray(member)) {
      const written = JSON.stringify(member)
      if (written === undefined) continue // left out, as JSON.stringify leaves it out
      text += (first ? '' : ',') + JSON.stringify(key) + ':' + written
      first = false
      continue
    }
    text += (first ? '' : ',') + JSON.stringify(key) + ':['
    first = false
    await forEachInSlices(
      member,
      (item, i) => {
        text += (i === 0 ? '' : ',') + (JSON.stringify(item) ?? 'null')
        if (text.length >= 1 << 16) {
          put(text)
          text = ''
        }
      },
      budgetMs,
    )
    text += ']'
  }
  put(text + '}')
  parts.push(part.subarray(0, used))
  return parts
}
