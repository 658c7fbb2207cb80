import { listWindow, MAX_LIST_HEIGHT, offsetOfRow } from './virtual-list'

describe('listWindow', () => {
  // Rows of 28 px, as in the sidebar.
  it.each<[number, number, number, number, [number, number]]>([
    [1000, 0, 280, 0, [0, 10]],
    [1000, 0, 280, 8, [0, 18]],
    [1000, 2800, 280, 8, [92, 118]],
    [5, 0, 280, 8, [0, 5]],
    [0, 0, 280, 8, [0, 0]],
    [1000, 14, 28, 0, [0, 2]],
    [1000, 0, -5, 0, [0, 0]],
    [1000, -56, 280, 0, [0, 8]],
  ])('%d rows, offset %d, height %d, spare %d', (count, offset, height, overscan, expected) => {
    const w = listWindow(count, 28, height, offset, overscan)
    expect([w.first, w.last]).toEqual(expected)
    expect(w.compressed).toBe(false)
    expect(w.contentHeight).toBe(count * 28)
  })

  it.each<[string, number, number]>([
    ['at the top', 0, 0],
    ['half way', 0.5, 0.5],
    ['at the end', 1, 1],
  ])('maps a compressed scroll range evenly onto the rows: %s', (_name, at, fraction) => {
    const count = 2_000_000
    const w0 = listWindow(count, 18, 900, 0)
    const w = listWindow(count, 18, 900, at * w0.maxScroll)
    expect(w.compressed).toBe(true)
    expect(w.contentHeight).toBe(MAX_LIST_HEIGHT)
    expect(w.top).toBeCloseTo(fraction * (count - 900 / 18), 6)
    expect(w.last).toBeLessThanOrEqual(count)
  })
})

describe('offsetOfRow', () => {
  // Rows of 18 px, as in the response viewer, in a view of `height` pixels.
  it.each<[string, number, number, 'start' | 'center', number]>([
    ['a row to the top', 900, 40, 'start', 40 * 18],
    ['a row to the middle', 900, 40, 'center', (40 - 25 + 0.5) * 18],
    ['the middle near the top stops at 0', 900, 3, 'center', 0],
    ['the end stops at the last full view', 900, 999, 'start', 950 * 18],
    ['a view of part rows ends with the last row at its bottom', 890, 999, 'start', 1000 * 18 - 890],
  ])('%s', (_name, height, row, align, expected) => {
    expect(offsetOfRow(listWindow(1000, 18, height, 0), row, 18, align)).toBeCloseTo(expected, 6)
  })

  it('finds the last row of a compressed list at the end of the range', () => {
    const w = listWindow(2_000_000, 18, 900, 0)
    expect(offsetOfRow(w, 1_999_999, 18, 'start')).toBeCloseTo(w.maxScroll, 3)
    expect(offsetOfRow(w, 0, 18, 'start')).toBe(0)
  })
})
