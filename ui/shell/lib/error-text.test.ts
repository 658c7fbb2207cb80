import { errorText, errorTextOr, interfaceTextOr, raisedInInterface, thrownMessageOr } from './error-text'

const FALLBACK = 'fallback'

// One row per kind of failure value, with what each rule shows for it.
const CASES: Array<[string, unknown, string, string, string, boolean, string]> = [
  // label, reason, errorText, errorTextOr, thrownMessageOr, raisedInInterface, interfaceTextOr
  ['an error object', new Error('boom'), 'boom', 'boom', 'boom', true, 'boom'],
  ['an error object without a message', new Error(''), '', FALLBACK, '', true, ''],
  ["a command's text", 'database locked', 'database locked', 'database locked', FALLBACK, false, FALLBACK],
  ["a command's empty text", '', '', FALLBACK, FALLBACK, false, FALLBACK],
  ['undefined', undefined, 'undefined', FALLBACK, FALLBACK, true, 'undefined'],
  ['a number', 42, '42', FALLBACK, FALLBACK, true, '42'],
  ['a plain object', { code: 1 }, '[object Object]', FALLBACK, FALLBACK, true, '[object Object]'],
]

describe.each(CASES)('for %s', (_label, reason, text, textOr, thrown, raised, interfaceText) => {
  it('each rule gives its own text', () => {
    expect(errorText(reason)).toBe(text)
    expect(errorTextOr(reason, FALLBACK)).toBe(textOr)
    expect(thrownMessageOr(reason, FALLBACK)).toBe(thrown)
    expect(raisedInInterface(reason)).toBe(raised)
    expect(interfaceTextOr(reason, FALLBACK)).toBe(interfaceText)
  })
})
