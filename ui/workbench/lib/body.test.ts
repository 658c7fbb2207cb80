import { bodyRows, formFields, urlencodedBody } from './body'

describe('formFields', () => {
  const cases: Array<[string, string, Array<[string, string]>]> = [
    ['text that is not JSON', 'a=1', []],
    ['a JSON object', '{"key":"a"}', []],
    [
      'text rows only, in order, file rows and disabled rows left out',
      JSON.stringify([
        { key: 'a', value: '1', enabled: true, type: 'text' },
        { key: 'f', value: 'x.png', enabled: true, type: 'file' },
        { key: 'b', value: '2', enabled: false },
        { key: '', value: 'no name' },
        { key: 'a', value: '3' },
        { key: 'm' },
      ]),
      [
        ['a', '1'],
        ['a', '3'],
        ['m', ''],
      ],
    ],
  ]
  it.each(cases)('%s', (_name, text, want) => {
    expect(formFields(text)).toEqual(want)
  })
})

describe('urlencodedBody', () => {
  const cases: Array<[string, string, string]> = [
    ['typed text goes as typed', 'a=1&b=two words', 'a=1&b=two words'],
    ['a JSON object is typed text', '{"a":1}', '{"a":1}'],
    ['a JSON list of scalars is typed text', '[1,2]', '[1,2]'],
    [
      'a row list becomes k=v of its sent rows',
      JSON.stringify([
        { key: 'a', value: '1', enabled: true },
        { key: 'b', value: 'x y&z', enabled: true },
        { key: 'c', value: '3', enabled: false },
        { key: 'é', value: '€' },
      ]),
      'a=1&b=x+y%26z&%C3%A9=%E2%82%AC',
    ],
    ['an empty row list is an empty body', '[]', ''],
  ]
  it.each(cases)('%s', (_name, text, want) => {
    expect(urlencodedBody(text)).toBe(want)
  })
})

describe('bodyRows', () => {
  it('needs every element to be an object', () => {
    expect(bodyRows('[{"key":"a"}, 1]')).toBeNull()
    expect(bodyRows('[{"key":"a"}]')).toEqual([{ key: 'a', value: '' }])
  })
})
