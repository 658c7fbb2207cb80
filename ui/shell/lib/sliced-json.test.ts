import { jsonPartsInSlices, mapInSlices, splitInSlices } from './sliced-json'

const PART = 1 << 22

const text = async (value: Record<string, unknown>, key: string, budget?: number, part = PART) => {
  const parts = await jsonPartsInSlices(value, key, part, budget)
  expect(parts.every((p) => p.length <= part)).toBe(true)
  return Buffer.concat(parts).toString('utf8')
}

describe('jsonPartsInSlices', () => {
  it.each<[string, Record<string, unknown>]>([
    ['the list between other members', { a: 'x', list: [{ n: 1 }, 'é', [2]], z: null }],
    ['an empty list', { list: [] }],
    ['no list under the key', { list: 'not a list', b: 1 }],
    ['no member under the key', { b: [1, 2] }],
    ['members and items JSON leaves out or writes as null', { u: undefined, f: () => 1, list: [undefined, () => 1, NaN], after: true }],
    ['text that is not ASCII, escapes and lone surrogates', { list: ['😀', '\u2028', '"\\', '\ud800', 'a\udc00b'], w: 'ü' }],
  ])('writes %s as JSON.stringify does', async (_name, value) => {
    expect(await text(value, 'list', 0)).toBe(JSON.stringify(value))
  })

  it('cuts the parts between characters, whatever their width', async () => {
    // One, two, three and four bytes a character, against parts of 4 to 9 bytes.
    const value = { list: Array.from({ length: 50 }, (_, i) => 'aé€😀'.repeat(i % 7)) }
    for (const part of [4, 5, 6, 7, 8, 9]) expect(await text(value, 'list', 0, part)).toBe(JSON.stringify(value))
  })

  it('writes a list longer than one piece of text, slice by slice with frames between', async () => {
    const list = Array.from({ length: 300 }, (_, i) => ({ i, text: 'ß'.repeat(4000) }))
    const frames = vi.fn((cb: FrameRequestCallback) => (setTimeout(() => cb(0), 0), 0))
    vi.stubGlobal('requestAnimationFrame', frames)
    try {
      expect(await text({ head: 1, list }, 'list', 0, 1 << 20)).toBe(JSON.stringify({ head: 1, list }))
    } finally {
      vi.unstubAllGlobals()
    }
    expect(frames).toHaveBeenCalledTimes(list.length - 1)
  })
})

describe('mapInSlices', () => {
  it('maps in order, with no frame while the budget lasts', async () => {
    const frames = vi.fn((cb: FrameRequestCallback) => (setTimeout(() => cb(0), 0), 0))
    vi.stubGlobal('requestAnimationFrame', frames)
    try {
      expect(await mapInSlices([1, 2, 3], (n) => n * 2, 1e9)).toEqual([2, 4, 6])
      expect(frames).not.toHaveBeenCalled()
      expect(await mapInSlices([1, 2, 3], (n) => n * 2, 0)).toEqual([2, 4, 6])
      expect(frames).toHaveBeenCalledTimes(2)
    } finally {
      vi.unstubAllGlobals()
    }
  })
})

describe('splitInSlices', () => {
  it.each<[string, string, string[]]>([
    ['no text', '', []],
    ['one piece', 'a', ['a']],
    ['pieces in order', 'a,bc,d', ['a', 'bc', 'd']],
    ['empty pieces kept', ',a,,b,', ['', 'a', '', 'b', '']],
    ['a separator of several characters', 'a::b::c', ['a', 'b', 'c']],
  ])('reads %s as split would', async (_name, text, pieces) => {
    const separator = text.includes('::') ? '::' : ','
    expect(await splitInSlices(text, separator, 0)).toEqual(pieces)
  })

  it('reads a long text slice by slice, with frames between', async () => {
    const ids = Array.from({ length: 2000 }, (_, i) => 'id-' + i)
    const frames = vi.fn((cb: FrameRequestCallback) => (setTimeout(() => cb(0), 0), 0))
    vi.stubGlobal('requestAnimationFrame', frames)
    try {
      expect(await splitInSlices(ids.join(','), ',', 1e9)).toEqual(ids)
      expect(frames).not.toHaveBeenCalled()
      expect(await splitInSlices(ids.join(','), ',', 0)).toEqual(ids)
      expect(frames).toHaveBeenCalledTimes(7) // after every 256 pieces
    } finally {
      vi.unstubAllGlobals()
    }
  })
})
