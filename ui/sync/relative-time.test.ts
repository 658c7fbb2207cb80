import { agoOrDate, agoShort } from './relative-time'

const NOW = Date.UTC(2024, 5, 10, 12, 0, 0)

describe('relative times', () => {
  it.each([
    [0, 'just now', 'just now'],
    [59_999, 'just now', 'just now'],
    [60_000, '1m ago', '1m ago'],
    [59 * 60_000 + 59_999, '59m ago', '59m ago'],
    [3_600_000, '1h ago', '1h ago'],
    [23 * 3_600_000 + 3_599_999, '23h ago', '23h ago'],
    [3 * 24 * 3_600_000, '72h ago', new Date(NOW - 3 * 24 * 3_600_000).toLocaleDateString()],
    [-5_000, 'just now', 'just now'],
  ])('%i ms ago reads "%s" on the button and "%s" on a card', (ago, button, card) => {
    expect(agoShort(NOW - ago, NOW)).toBe(button)
    expect(agoOrDate(NOW - ago, NOW)).toBe(card)
  })

  it('a card reads RFC 3339 texts, and a text that is no date as the invalid-date text', () => {
    expect(agoOrDate('2024-06-10T11:55:00.000+00:00', NOW)).toBe('5m ago')
    expect(agoOrDate('yesterday-ish', NOW)).toBe(new Date('x').toLocaleDateString())
  })
})
