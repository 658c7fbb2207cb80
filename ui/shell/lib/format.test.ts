import { formatDurationShort, formatFileSize, formatSize, formatSizeShort } from './format'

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

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [500, '500 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.50 KB'],
    [2048, '2 KB'],
    [1048576, '1 MB'],
    [1572864, '1.50 MB'],
    [1024 ** 4, '1 TB'],
    [1024 ** 5, '1024 TB'],
    [-2048, '-2 KB'],
  ])('%s bytes -> %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text)
  })
})

// The scan lists of onboarding and settings.
describe('formatFileSize', () => {
  it.each([
    [512, '512 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1024 * 1024 * 2, '2.0 MB'],
    [5 * 1024 * 1024, '5.0 MB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text)
  })
})
