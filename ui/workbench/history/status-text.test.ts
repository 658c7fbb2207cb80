import { formatRelativeTime, httpStatusText } from './status-text'

describe('httpStatusText', () => {
  it.each([
    [200, 'OK'],
    [201, 'Created'],
    [204, 'No Content'],
    [301, 'Moved Permanently'],
    [302, 'Found'],
    [304, 'Not Modified'],
    [400, 'Bad Request'],
    [401, 'Unauthorized'],
    [403, 'Forbidden'],
    [404, 'Not Found'],
    [405, 'Method Not Allowed'],
    [409, 'Conflict'],
    [422, 'Unprocessable Entity'],
    [429, 'Too Many Requests'],
    [500, 'Internal Server Error'],
    [502, 'Bad Gateway'],
    [503, 'Service Unavailable'],
    [504, 'Gateway Timeout'],
    [418, 'Unknown'],
    [0, 'Unknown'],
    [202, 'Unknown'],
  ])('%i -> %s', (status, text) => {
    expect(httpStatusText(status)).toBe(text)
  })
})

describe('formatRelativeTime', () => {
  const now = 10_000_000_000
  it.each([
    [0, 'just now'],
    [59, 'just now'],
    [-3600, 'just now'],
    [60, '1m ago'],
    [3599, '59m ago'],
    [3600, '1h ago'],
    [86399, '23h ago'],
    [86400, '1d ago'],
    [86400 * 9 + 5, '9d ago'],
  ])('%i s ago -> %s', (seconds, text) => {
    expect(formatRelativeTime(now - seconds * 1000, now)).toBe(text)
  })
  it('rounds the seconds down', () => {
    expect(formatRelativeTime(now - 59_999, now)).toBe('just now')
    expect(formatRelativeTime(now - 60_000, now)).toBe('1m ago')
  })
})
