import type { AuthConfig, KeyValueRow } from '../../shell/data/types'
import { buildWireRequest, unsentBody, type EditedRequest } from './wire'

const row = (key: string, value: string, enabled?: boolean): KeyValueRow =>
  enabled === undefined ? { key, value } : { key, value, enabled }

function request(over: Partial<EditedRequest> = {}): EditedRequest {
  return { method: 'GET', url: 'https://h.test/p', headers: [], params: [], body: '', bodyType: 'none', auth: { type: 'none' }, ...over }
}

function formEntries(body: unknown): Array<[string, string]> {
  expect(body).toBeInstanceOf(FormData)
  return [...(body as FormData).entries()].map(([k, v]) => [k, String(v)])
}

describe('buildWireRequest: substitution', () => {
  const vars = [row('host', 'h.test', true), row('tok', 's3cret', true), row('name', 'X-Id', true)]
  const edited = request({
    method: '{{host}}',
    url: 'https://{{host}}/p',
    headers: [row('{{name}}', '{{tok}}'), row('X-Off', '{{tok}}', false)],
    params: [row('q', '{{tok}}')],
    body: '{"t":"{{tok}}"}',
    bodyType: 'json',
    auth: { type: 'bearer', bearer: { token: '{{tok}}' } },
  })

  it('replaces placeholders in URL, rows, body and authentication, not in the method', () => {
    const wire = buildWireRequest({ ...edited, method: 'POST' }, vars)
    expect(wire).toEqual({
      method: 'POST',
      url: 'https://h.test/p?q=s3cret',
      headers: { 'X-Id': 's3cret', Authorization: 'Bearer s3cret', 'Content-Type': 'application/json' },
      body: '{"t":"s3cret"}',
    })
    expect(buildWireRequest(edited, vars).method).toBe('{{host}}')
  })

  it('sends every placeholder as typed without variables', () => {
    for (const variables of [[], undefined, null]) {
      const wire = buildWireRequest({ ...edited, method: 'POST' }, variables)
      expect(wire.url, String(variables)).toBe('https://{{host}}/p?q=%7B%7Btok%7D%7D')
      expect(wire.headers).toEqual({ '{{name}}': '{{tok}}', Authorization: 'Bearer {{tok}}', 'Content-Type': 'application/json' })
      expect(wire.body).toBe('{"t":"{{tok}}"}')
    }
  })

  it('substitutes basic and API key credentials', () => {
    const basic = buildWireRequest(request({ auth: { type: 'basic', basic: { username: '{{name}}', password: '{{tok}}' } } }), vars)
    expect(basic.headers.Authorization).toBe(`Basic ${btoa('X-Id:s3cret')}`)
    const key = buildWireRequest(request({ auth: { type: 'api-key', apiKey: { key: '{{name}}', value: '{{tok}}', addTo: 'header' } } }), vars)
    expect(key.headers).toEqual({ 'X-Id': 's3cret' })
  })
})

describe('buildWireRequest: headers and authentication', () => {
  const cases: Array<[string, Partial<EditedRequest>, Record<string, string>]> = [
    ['disabled and nameless rows are left out', { headers: [row('A', '1', false), row('', '2'), row('B', '3')] }, { B: '3' }],
    ['a later row of the same name wins', { headers: [row('A', '1'), row('A', '2')] }, { A: '2' }],
    ['names differing in case are both sent', { headers: [row('A', '1'), row('a', '2')] }, { A: '1', a: '2' }],
    ['bearer with an empty token adds nothing', { auth: { type: 'bearer', bearer: { token: '' } } }, {}],
    ['bearer without its object adds nothing', { auth: { type: 'bearer' } }, {}],
    ['basic with empty members still adds a header', { auth: { type: 'basic', basic: { username: '', password: '' } } }, { Authorization: 'Basic Og==' }],
    ['basic beyond Latin-1 is UTF-8', { auth: { type: 'basic', basic: { username: '€', password: 'x' } } }, { Authorization: 'Basic 4oKsOng=' }],
    ['an API key header', { auth: { type: 'api-key', apiKey: { key: 'X-Key', value: 'k', addTo: 'header' } } }, { 'X-Key': 'k' }],
    ['an API key without addTo goes nowhere', { auth: { type: 'api-key', apiKey: { key: 'X-Key', value: 'k' } } }, {}],
    ['an API key header with an empty name goes nowhere', { auth: { type: 'api-key', apiKey: { key: '', value: 'k', addTo: 'header' } } }, {}],
    ['the stored default adds nothing', { auth: {} }, {}],
    ['an auth that is no object adds nothing', { auth: 'basic' as unknown as AuthConfig }, {}],
    [
      'Authorization replaces the row spelled exactly so, in its place',
      { headers: [row('Authorization', 'old'), row('B', '1')], auth: { type: 'bearer', bearer: { token: 't' } } },
      { Authorization: 'Bearer t', B: '1' },
    ],
    [
      'a row spelled in another case stays beside it',
      { headers: [row('authorization', 'old')], auth: { type: 'bearer', bearer: { token: 't' } } },
      { authorization: 'old', Authorization: 'Bearer t' },
    ],
    ['the name __proto__ is kept as a header', { headers: [row('__proto__', 'x')] }, JSON.parse('{"__proto__":"x"}')],
  ]
  it.each(cases)('%s', (_name, over, want) => {
    const wire = buildWireRequest(request(over))
    expect(JSON.stringify(wire.headers)).toBe(JSON.stringify(want))
  })

  it('puts the API key in the query, also with an empty name', () => {
    const auth = (key: string): AuthConfig => ({ type: 'api-key', apiKey: { key, value: 'v', addTo: 'query' } })
    expect(buildWireRequest(request({ auth: auth('k'), params: [row('a', '1')] })).url).toBe('https://h.test/p?a=1&k=v')
    expect(buildWireRequest(request({ auth: auth(''), url: 'https://h.test/p#f' })).url).toBe('https://h.test/p?=v#f')
    expect(buildWireRequest(request({ auth: auth('k'), url: 'localhost:3000/x?y=1' })).url).toBe('localhost:3000/x?y=1&k=v')
  })
})

describe('buildWireRequest: content type and body', () => {
  const cases: Array<[string, Partial<EditedRequest>, string | undefined, unknown]> = [
    ['json', { method: 'POST', bodyType: 'json', body: '{}' }, 'application/json', '{}'],
    ['graphql', { method: 'POST', bodyType: 'graphql', body: 'q' }, 'application/json', 'q'],
    ['raw', { method: 'POST', bodyType: 'raw', body: 'r' }, 'text/plain', 'r'],
    ['binary', { method: 'POST', bodyType: 'binary', body: 'b' }, 'application/octet-stream', 'b'],
    ['urlencoded typed', { method: 'POST', bodyType: 'x-www-form-urlencoded', body: 'a=1' }, 'application/x-www-form-urlencoded', 'a=1'],
    ['none', { method: 'POST', bodyType: 'none', body: 'ignored' }, undefined, undefined],
    ['an unknown type', { method: 'POST', bodyType: 'toString', body: 'x' }, undefined, 'x'],
    ['json on GET: no body but the type', { bodyType: 'json', body: '{}' }, 'application/json', undefined],
    ['json with an empty body', { method: 'POST', bodyType: 'json', body: '' }, 'application/json', undefined],
    ['HEAD sends no body', { method: 'HEAD', bodyType: 'raw', body: 'r' }, 'text/plain', undefined],
    ['only GET in capitals is bodyless', { method: 'get', bodyType: 'raw', body: 'r' }, 'text/plain', 'r'],
    ['a body on DELETE', { method: 'DELETE', bodyType: 'raw', body: 'r' }, 'text/plain', 'r'],
  ]
  it.each(cases)('%s', (_name, over, contentType, body) => {
    const wire = buildWireRequest(request(over))
    expect(wire.headers['Content-Type']).toBe(contentType)
    expect(wire.body).toBe(body)
    expect('body' in wire).toBe(body !== undefined)
  })

  it('keeps a Content-Type row of any case, but not a disabled one', () => {
    const typed = buildWireRequest(request({ method: 'POST', bodyType: 'json', body: '{}', headers: [row('content-TYPE', 'x/y')] }))
    expect(typed.headers).toEqual({ 'content-TYPE': 'x/y' })
    const off = buildWireRequest(request({ method: 'POST', bodyType: 'json', body: '{}', headers: [row('Content-Type', 'x/y', false)] }))
    expect(off.headers).toEqual({ 'Content-Type': 'application/json' })
  })

  it('orders the header object: rows, then authentication, then the content type', () => {
    const wire = buildWireRequest(
      request({ method: 'POST', bodyType: 'json', body: '{}', headers: [row('B', '1'), row('A', '2')], auth: { type: 'bearer', bearer: { token: 't' } } }),
    )
    expect(Object.keys(wire.headers)).toEqual(['B', 'A', 'Authorization', 'Content-Type'])
  })

  it('makes a form of the text rows of a form-data body and sets no type', () => {
    const body = JSON.stringify([row('a', '{{v}}', true), { key: 'f', value: 'x', type: 'file' }, row('b', '2', false)])
    const wire = buildWireRequest(request({ method: 'POST', bodyType: 'form-data', body }), [row('v', 'one', true)])
    expect(formEntries(wire.body)).toEqual([['a', 'one']])
    expect(wire.headers).toEqual({})
  })

  it('sends an empty form when a substituted quote breaks the row list', () => {
    const body = JSON.stringify([row('a', '{{v}}', true)])
    const wire = buildWireRequest(request({ method: 'POST', bodyType: 'form-data', body }), [row('v', 'say "hi"', true)])
    expect(formEntries(wire.body)).toEqual([])
  })

  it('encodes an urlencoded row list from an importer', () => {
    const body = JSON.stringify([row('a', '{{v}}', true), row('b', 'x y', true), row('c', '3', false)])
    const wire = buildWireRequest(request({ method: 'POST', bodyType: 'x-www-form-urlencoded', body }), [row('v', '1&2', true)])
    expect(wire.body).toBe('a=1%262&b=x+y')
    expect(wire.headers['Content-Type']).toBe('application/x-www-form-urlencoded')
  })

  it('adds a time limit only when one above zero is given', () => {
    expect(buildWireRequest(request({ timeout: 1500 })).timeout).toBe(1500)
    expect('timeout' in buildWireRequest(request({ timeout: 0 }))).toBe(false)
    expect('timeout' in buildWireRequest(request())).toBe(false)
  })

  it('reads lists that are no lists as empty', () => {
    const wire = buildWireRequest(request({ headers: 'x' as unknown as KeyValueRow[], params: { key: 'a' } as unknown as KeyValueRow[] }))
    expect(wire).toEqual({ method: 'GET', url: 'https://h.test/p', headers: {} })
  })
})

describe('unsentBody: what of a body does not go out as written', () => {
  const TEXT_FORM = 'The form was sent empty: form data is sent from its list of fields, and this body is text, not such a list.'
  const cases: Array<[string, Partial<EditedRequest>, KeyValueRow[], string[]]> = [
    ['form data typed as pairs', { bodyType: 'form-data', body: 'name=Ada&admin=true' }, [], [TEXT_FORM]],
    ['form data that is a JSON object, not a list', { bodyType: 'form-data', body: '{"name":"Ada"}' }, [], [TEXT_FORM]],
    ['a file row', { bodyType: 'form-data', body: JSON.stringify([row('a', '1'), { key: 'doc', value: '', type: 'file' }]) }, [],
      ['The field "doc" was not sent: file fields cannot be sent.']],
    ['a bare file row', { bodyType: 'form-data', body: '[{"type":"file"}]' }, [], ['A file field without a name was not sent: file fields cannot be sent.']],
    ['a field without a name', { bodyType: 'form-data', body: JSON.stringify([row('', 'orphan')]) }, [], ['A form field without a name was not sent.']],
    ['list entries that are no fields', { bodyType: 'form-data', body: '[{"key":"a","value":"1"}, "b", 3]' }, [],
      ['2 entries of the form list are not a field and were not sent.']],
    ['a variable that breaks the list', { bodyType: 'form-data', body: JSON.stringify([row('a', '{{v}}')]) }, [row('v', 'say "hi"', true)],
      ["The form was sent empty: a variable's value broke the list of fields it is kept as."]],
    ['a file row of an imported urlencoded list', { bodyType: 'x-www-form-urlencoded', body: JSON.stringify([{ key: 'f', value: 'x', type: 'file' }]) }, [],
      ['The field "f" was not sent: file fields cannot be sent.']],
    ['a body on a GET', { method: 'GET', bodyType: 'json', body: '{"q":1}' }, [], ['The body was not sent: GET requests are sent without one.']],
    ['a body on a HEAD', { method: 'HEAD', bodyType: 'raw', body: 'x' }, [], ['The body was not sent: HEAD requests are sent without one.']],
    // What goes out whole says nothing.
    ['text fields', { bodyType: 'form-data', body: JSON.stringify([row('a', '1'), row('b', '2', false), row('', '')]) }, [], []],
    ['disabled file rows', { bodyType: 'form-data', body: JSON.stringify([{ key: 'f', value: '', type: 'file', enabled: false }]) }, [], []],
    ['typed urlencoded text', { bodyType: 'x-www-form-urlencoded', body: 'name=Ada&admin=true' }, [], []],
    ['a JSON body', { bodyType: 'json', body: 'not even json' }, [], []],
    ['no body type', { bodyType: 'none', body: 'left over' }, [], []],
    ['an empty body on a GET', { method: 'GET', bodyType: 'json', body: '  ' }, [], []],
  ]
  it.each(cases)('%s', (_name, over, variables, notes) => {
    expect(unsentBody(request({ method: 'POST', ...over }), variables)).toEqual(notes)
  })
})
