import { formatDurationShort, formatSizeShort } from './format'

describe('formatDurationShort', () => {
  it.each([
    [0, '0 ms'],
    [0.5, '1 ms'],
    [999.4, '999 ms'],
    [999.5, '1000 ms'],
    [1000, '1.00 s'],
    [1235, '1.24 s'],
    [1005, '1.01 s'],
    [65000, '65.00 s'],
  ])('%s ms → %s', (input, expected) => {
    expect(formatDurationShort(input)).toBe(expected)
  })
})

describe('formatSizeShort', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1280, '1.3 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.00 MB'],
    [5 * 1024 ** 3, '5120.00 MB'],
  ])('%s bytes → %s', (input, expected) => {
    expect(formatSizeShort(input)).toBe(expected)
  })
})
