import type { KeyValueRow } from '../../shell/data/types'
import { substituteVariables } from './substitute'

const v = (key: string, value: string, enabled = true): KeyValueRow => ({ key, value, enabled })

describe('substituteVariables', () => {
  const host = [v('host', 'h.test')]
  const cases: Array<[string, string, KeyValueRow[], string]> = [
    ['simple', '{{host}}/v1', host, 'h.test/v1'],
    ['blanks around the name', '{{ host }}/v1', host, 'h.test/v1'],
    ['case matters', '{{HOST}}', host, '{{HOST}}'],
    ['unknown stays', '{{missing}}', host, '{{missing}}'],
    ['enabled missing does not count', '{{host}}', [{ key: 'host', value: 'x' }], '{{host}}'],
    ['disabled does not count', '{{host}}', [v('host', 'x', false)], '{{host}}'],
    ['later row wins', '{{a}}', [v('a', '1'), v('a', '2')], '2'],
    ['line breaks and NUL are removed from values', 'x{{a}}y', [v('a', '1\r\n2\n3\0')], 'x123y'],
    ['but not from the text', 'a\n{{a}}', [v('a', 'b')], 'a\nb'],
    ['chains resolve', '{{a}}', [v('a', '{{b}}'), v('b', '1')], '1'],
    ['self reference stops after ten passes', '{{a}}', [v('a', 'x{{a}}')], 'xxxxxxxxxx{{a}}'],
    ['braces inside the name do not match', '{{a{b}}', [v('a{b', '1')], '{{a{b}}'],
    ['nested braces take the inner pair', '{{{a}}}', [v('a', '1')], '{1}'],
    ['empty text', '', host, ''],
    ['no variables', '{{host}}', [], '{{host}}'],
    ['the key __proto__ is an ordinary name', '{{__proto__}}', [v('__proto__', 'p')], 'p'],
  ]
  it.each(cases)('%s: %j', (_name, text, rows, want) => {
    expect(substituteVariables(text, rows)).toBe(want)
  })

  it('stops expanding a value that doubles itself before it exhausts memory', () => {
    const out = substituteVariables('{{a}}', [v('a', `${'y'.repeat(1 << 16)}{{a}}{{a}}`)])
    expect(out.length).toBeLessThanOrEqual(16 * 1024 * 1024)
    expect(out.length).toBeGreaterThan(1 << 20)
  })

  it('accepts a missing row list', () => {
    expect(substituteVariables('{{a}}', undefined)).toBe('{{a}}')
  })
})
