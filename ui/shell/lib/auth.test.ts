import { basicAuthorization, parseAuth, toAuth } from './auth'

describe('parseAuth', () => {
  const cases: Array<[string, object]> = [
    ['not json', { type: 'none' }],
    ['null', { type: 'none' }],
    ['[]', { type: 'none' }],
    ['"bearer"', { type: 'none' }],
    ['42', { type: 'none' }],
    ['{}', {}],
    ['{"type":"bearer","bearer":{"token":"t"}}', { type: 'bearer', bearer: { token: 't' } }],
    ['{"type":"basic","basic":{}}', { type: 'basic', basic: { username: '', password: '' } }],
    ['{"type":"basic","basic":"x"}', { type: 'basic' }],
    ['{"type":7}', {}],
    [
      '{"type":"api-key","apiKey":{"key":"k","value":"v","addTo":"query"},"extra":1}',
      { type: 'api-key', apiKey: { key: 'k', value: 'v', addTo: 'query' } },
    ],
    ['{"type":"api-key","apiKey":{"key":"k"}}', { type: 'api-key', apiKey: { key: 'k', value: '' } }],
  ]
  it.each(cases)('%s', (text, want) => {
    expect(parseAuth(text)).toEqual(want)
  })

  it('treats a value that is no object as none', () => {
    for (const value of [undefined, null, 'basic', 3, [], true]) expect(toAuth(value), String(value)).toEqual({ type: 'none' })
  })
})

describe('basicAuthorization', () => {
  const cases: Array<[string, string, string]> = [
    ['user', 'pass', 'Basic dXNlcjpwYXNz'],
    ['', '', 'Basic Og=='],
    // Latin-1 stays one byte per character.
    ['é', 'x', 'Basic 6Tp4'],
    ['Zoë', 'ÿ', 'Basic Wm/rOv8='],
    // Beyond U+00FF the whole pair is UTF-8, the Latin-1 letters included.
    ['€', 'x', 'Basic 4oKsOng='],
    ['é€', 'ü', 'Basic w6nigqw6w7w='],
  ]
  it.each(cases)('%j : %j', (user, password, want) => {
    expect(basicAuthorization(user, password)).toBe(want)
  })

  it('does not throw on an unpaired surrogate', () => {
    expect(basicAuthorization('\uD800', '')).toBe(`Basic ${btoa('\xEF\xBF\xBD:')}`)
  })
})
