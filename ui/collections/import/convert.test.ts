import { readFileText } from './convert'

describe('readFileText', () => {
  it.each([
    ['UTF-8 letters of every width', new Uint8Array([...new TextEncoder().encode('{"a":"é 日本 😀"}')])],
    ['a UTF-8 mark', new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode('{"a":1}')])],
    ['a UTF-16 mark, read as UTF-8 all the same', new Uint8Array([0xff, 0xfe, 0x7b, 0x00, 0x7d, 0x00])],
    ['bytes that are not UTF-8', new Uint8Array([0x7b, 0xc3, 0x28, 0x7d])],
    ['nothing', new Uint8Array([])],
  ])('the file reader reads %s as Blob.text() does', async (_label, bytes) => {
    const file = new File([bytes], 'f.json')
    expect(await readFileText(file, true)).toBe(await file.text())
  })
})
