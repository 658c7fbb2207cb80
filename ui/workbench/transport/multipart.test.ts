// @vitest-environment node
import { encodeMultipart, newBoundary, textFields } from './multipart'

describe('encodeMultipart', () => {
  const B = 'XyZ'
  const cases: Array<[string, Array<[string, string]>, string]> = [
    ['no fields', [], '--XyZ--\r\n'],
    [
      'two fields in order, repeated names kept',
      [
        ['a', '1'],
        ['a', 'two words'],
      ],
      '--XyZ\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n' +
        '--XyZ\r\nContent-Disposition: form-data; name="a"\r\n\r\ntwo words\r\n--XyZ--\r\n',
    ],
    [
      'line breaks in values become CRLF',
      [['t', 'a\nb\rc\r\nd']],
      '--XyZ\r\nContent-Disposition: form-data; name="t"\r\n\r\na\r\nb\r\nc\r\nd\r\n--XyZ--\r\n',
    ],
    [
      'quotes and breaks in names are escaped',
      [['say "hi"\n', 'v']],
      '--XyZ\r\nContent-Disposition: form-data; name="say %22hi%22%0D%0A"\r\n\r\nv\r\n--XyZ--\r\n',
    ],
    ['text stays text', [['é', '€']], '--XyZ\r\nContent-Disposition: form-data; name="é"\r\n\r\n€\r\n--XyZ--\r\n'],
  ]
  it.each(cases)('%s', (_name, fields, want) => {
    expect(encodeMultipart(fields, B)).toEqual({ body: want, boundary: B })
  })

  it('replaces a boundary that occurs in a field', () => {
    const { body, boundary } = encodeMultipart([['k', 'contains --XyZ inside']], 'XyZ')
    expect(boundary).not.toBe('XyZ')
    expect(body.startsWith(`--${boundary}\r\n`)).toBe(true)
    expect(body.endsWith(`--${boundary}--\r\n`)).toBe(true)
  })

  it('makes boundaries that differ and hold only safe characters', () => {
    const a = newBoundary()
    expect(a).toMatch(/^[-A-Za-z0-9]{30,70}$/)
    expect(newBoundary()).not.toBe(a)
  })
})

describe('textFields', () => {
  it('reads the text entries of a form in order', () => {
    const form = new FormData()
    form.append('a', '1')
    form.append('f', new Blob(['x']), 'x.bin')
    form.append('a', '2')
    expect(textFields(form)).toEqual([
      ['a', '1'],
      ['a', '2'],
    ])
  })
})
