import { appendQueryParam, parseHttpUrl, withQueryParams } from './url'

describe('withQueryParams', () => {
  const cases: Array<[string, Array<[string, string]>, string]> = [
    ['https://h.test/p?x=1#top', [], 'https://h.test/p?x=1#top'],
    ['https://h.test/p?x=1#top', [['y', '2']], 'https://h.test/p?y=2'],
    ['https://h.test', [['y', '2']], 'https://h.test/?y=2'],
    ['https://user:pw@h.test:443/a', [['y', '2']], 'https://h.test/a?y=2'],
    ['http://h.test:8080/a', [['q', 'a b']], 'http://h.test:8080/a?q=a+b'],
    ['http://h.test/a', [['k', '1'], ['k', '2']], 'http://h.test/a?k=1&k=2'],
    ['http://h.test/a', [['é', '&=']], 'http://h.test/a?%C3%A9=%26%3D'],
    // Scheme-less addresses keep what precedes the "?" and use percent-encoding.
    ['localhost:3000/users', [['q', 'a b']], 'localhost:3000/users?q=a%20b'],
    ['localhost:3000/users?old=1', [['q', '1']], 'localhost:3000/users?q=1'],
    ['h.test/p', [["a!*'()~", 'é']], "h.test/p?a!*'()~=%C3%A9"],
    ['{{base}}/p', [['k', '{{v}}']], '{{base}}/p?k=%7B%7Bv%7D%7D'],
    ['h.test/p', [['k', '\uD800']], 'h.test/p?k=%EF%BF%BD'],
  ]
  it.each(cases)('%s with %j', (url, pairs, want) => {
    expect(withQueryParams(url, pairs)).toBe(want)
  })
})

describe('appendQueryParam', () => {
  const cases: Array<[string, string, string, string]> = [
    ['https://h.test/p?a=x%20y#f', 'k', 'v', 'https://h.test/p?a=x+y&k=v#f'],
    ['https://h.test/p', '', 'v', 'https://h.test/p?=v'],
    ['localhost:3000/p', 'k', 'a b', 'localhost:3000/p?k=a%20b'],
    ['localhost:3000/p?x=1', 'k', 'v', 'localhost:3000/p?x=1&k=v'],
  ]
  it.each(cases)('%s + %s=%s', (url, key, value, want) => {
    expect(appendQueryParam(url, key, value)).toBe(want)
  })
})

describe('parseHttpUrl', () => {
  const cases: Array<[string, boolean]> = [
    ['https://h.test', true],
    ['HTTP://H.test/x', true],
    ['localhost:3000/users', false],
    ['h.test/p', false],
    ['mailto:a@b.test', false],
    ['ftp://h.test/', false],
    ['', false],
  ]
  it.each(cases)('%s', (url, want) => {
    expect(parseHttpUrl(url) !== null).toBe(want)
  })
})
