// The one rule for what the assistant's model may not read. The provider is
// a third party, so every tool result goes to it through `maskToolData`, and
// the search tools match against the same masked text: a search on clear
// values would let a model read a masked value a substring at a time.
//
// A value is secret when its name says so (`isSecretName`: the fixed words
// below, or a name the user's own authentication sends a key under), and
// then the whole value goes, whatever its type: a secret-named array or
// object is one secret. The rule is applied wherever a name meets a value:
// key-value rows (`key` or `name` beside `value`: headers, query
// parameters, variables, form rows), a URL's query and fragment pairs, the
// members of a JSON body (cut short or whole), the pairs of a form body,
// and the authentication settings.
//
// Some text reads as a credential by its own shape, whatever it stands
// under (`maskShapes`): an authorization scheme and its token, the user
// information of any URL, keys with a well-known prefix, signed tokens,
// private key blocks and long random segments of a URL path. Every text a
// tool result carries passes through it.

export const MASK = '••••••••'

// Words that name a secret inside a longer name ("X-Auth-Token",
// "client_credentials", "db_passwd"). Broad on purpose: masking a harmless
// value costs the model a detail, leaving a secret costs the user a secret.
const SECRET_WORD = /token|key|secret|pass|auth|credential|cookie|session|signature|bearer|private/i
// A credential whatever its name: an authorization scheme and its token.
const CREDENTIAL_VALUE = /^\s*(bearer|basic|digest)\s+\S/i
const CREDENTIAL_IN_TEXT = /\b(bearer|basic|digest)\s+[A-Za-z0-9._~+/=-]{6,}/gi

// The user information of a URL, with a scheme (`postgres://admin:pw@db`,
// `https://token@host`) or without one (`admin:pw@db:5432`); without a
// scheme only a name and a password count, so that a mail address is left.
const SCHEME_USER_INFO = /(\b[a-z][a-z0-9+.-]*:\/\/)([^\s/?#@"'<>]+)@(?=[a-z0-9[{])/gi
const BARE_USER_INFO = /(^|[\s"'(<=,;|])([^\s/?#@:"'<>=,;|(]+:[^\s/?#@"'<>]+)@(?=[a-z0-9[{])/gi
// Keys whose prefix says what they are: payment keys (sk_live_, sk-test-,
// rk_live_), model provider keys (sk-proj-, sk-ant-, plain sk- with a long
// tail), code hosts (ghp_, github_pat_, glpat-), chat bots (xoxb- ...),
// cloud keys (AKIA..., AIza...), package registries (npm_, pypi-) and mail
// senders (SG.).
const PREFIXED_KEY = new RegExp(
  [
    '\\b[srp]k[-_](?:live|test|proj|ant|svcacct|admin)[-_][A-Za-z0-9_-]{8,}',
    '\\bsk-[A-Za-z0-9_-]{20,}',
    '\\bgh[pousr]_[A-Za-z0-9]{20,}',
    '\\bgithub_pat_[A-Za-z0-9_]{20,}',
    '\\bglpat-[A-Za-z0-9_-]{16,}',
    '\\bxox[abposr]-[A-Za-z0-9-]{10,}',
    '\\bxapp-[A-Za-z0-9-]{10,}',
    '\\b(?:AKIA|ASIA)[0-9A-Z]{16}\\b',
    '\\bAIza[0-9A-Za-z_-]{30,}',
    '\\bnpm_[A-Za-z0-9]{30,}',
    '\\bpypi-[A-Za-z0-9_-]{30,}',
    '\\bSG\\.[A-Za-z0-9_-]{16,}\\.[A-Za-z0-9_-]{16,}',
    // A signed token: a JSON header, a payload and a signature in Base64url.
    '\\beyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]*',
  ].join('|'),
  'g',
)
const PRIVATE_KEY_BLOCK = /-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?(?:-----END [A-Z ]*PRIVATE KEY-----|$)/g
// A URL path segment (after a slash, up to the next delimiter) long enough to be a token.
const PATH_SEGMENT = /\/([A-Za-z0-9_\-:.~%]{20,})(?=[/?#\s"'&<>)\]]|$)/g
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i

/**
 * Whether a path segment reads as a random token rather than a word, a slug
 * or a record id: digits and letters in both cases (`123:AAHd...x7`), or
 * digits and letters with no separator at all (a hex or Base62 key). Slugs
 * (`how-to-ship-2024`), dates and record ids (UUIDs) are left.
 */
function isRandomSegment(segment: string): boolean {
  if (UUID.test(segment)) return false
  const digit = /[0-9]/.test(segment)
  const upper = /[A-Z]/.test(segment)
  const lower = /[a-z]/.test(segment)
  if (!digit || !(upper || lower)) return false
  if (upper && lower) return true
  return !/[-_.~:%]/.test(segment)
}

/** Whether user information is only placeholders (`{{user}}:{{pass}}`): the value is elsewhere. */
const onlyPlaceholders = (userInfo: string) => /^(?:\{\{[^{}]+\}\}|:)+$/.test(userInfo)

/** `text` with every credential that its shape gives away masked, wherever it stands. */
export function maskShapes(text: string): string {
  if (text === '') return text
  return text
    .replace(PRIVATE_KEY_BLOCK, MASK)
    .replace(SCHEME_USER_INFO, (all, scheme: string, userInfo: string) => (onlyPlaceholders(userInfo) ? all : `${scheme}${MASK}@`))
    .replace(BARE_USER_INFO, (all, lead: string, userInfo: string) =>
      onlyPlaceholders(userInfo) || /^mailto:/i.test(userInfo) ? all : `${lead}${MASK}@`,
    )
    .replace(PREFIXED_KEY, MASK)
    .replace(PATH_SEGMENT, (all, segment: string) => (isRandomSegment(segment) ? `/${MASK}` : all))
    .replace(CREDENTIAL_IN_TEXT, MASK)
}

/** Names the masking treats as secret beyond its fixed words, in lower case. */
export type SecretNames = ReadonlySet<string>

const NO_NAMES: SecretNames = new Set()

export function isSecretName(name: string, extra: SecretNames = NO_NAMES): boolean {
  return SECRET_WORD.test(name) || extra.has(name.toLowerCase())
}

/** `value` as the model may read it under `name`. */
export function maskValue(name: string, value: string, extra: SecretNames = NO_NAMES): string {
  if (value === '') return value
  return isSecretName(name, extra) || CREDENTIAL_VALUE.test(value) ? MASK : maskShapes(value)
}

/** Whether a JSON value holds anything to hide: empty text, an empty list or object and null say nothing. */
function isEmptyJson(value: unknown): boolean {
  if (value === null || value === '') return true
  if (Array.isArray(value)) return value.length === 0
  return typeof value === 'object' && Object.keys(value as object).length === 0
}

function decoded(text: string): string {
  try {
    return decodeURIComponent(text.replace(/\+/g, ' '))
  } catch {
    return text
  }
}

/** `name=value` pairs joined by `&`, each value masked by the rule. */
function maskPairs(text: string, extra: SecretNames): string {
  return text
    .split('&')
    .map((pair) => {
      const eq = pair.indexOf('=')
      if (eq < 0) return pair
      const value = pair.slice(eq + 1)
      const name = decoded(pair.slice(0, eq))
      return isSecretName(name, extra) || CREDENTIAL_VALUE.test(decoded(value)) ? `${pair.slice(0, eq + 1)}${MASK}` : pair
    })
    .join('&')
}

/** A URL (variables and all, so never parsed as one) with its user information, tokens and secret pairs masked. */
export function maskUrl(url: string, extra: SecretNames = NO_NAMES): string {
  const bare = maskShapes(url)
  const hash = bare.indexOf('#')
  const query = bare.indexOf('?')
  const fragment = hash < 0 ? '' : '#' + maskPairs(bare.slice(hash + 1), extra)
  const beforeHash = hash < 0 ? bare : bare.slice(0, hash)
  if (query < 0 || (hash >= 0 && query > hash)) return beforeHash + fragment
  return beforeHash.slice(0, query + 1) + maskPairs(beforeHash.slice(query + 1), extra) + fragment
}

type Json = unknown

/** The member that names a row's value: `key` (headers, parameters, variables) or `name` (form fields, exported rows). */
function rowName(o: Record<string, Json>): string | undefined {
  if (!('value' in o)) return undefined
  if (typeof o.key === 'string') return o.key
  if (typeof o.name === 'string') return o.name
  return undefined
}

/** `v` under `name`: all of it when the name is secret, else what its shape gives away. */
function maskMember(name: string, v: Json, extra: SecretNames): Json {
  if (isSecretName(name, extra)) return isEmptyJson(v) ? v : MASK
  if (typeof v === 'string') return maskValue(name, v, extra)
  return maskJson(v, extra)
}

/** Any JSON value with the rule applied to every name-value pair in it. */
export function maskJson(value: Json, extra: SecretNames = NO_NAMES): Json {
  if (Array.isArray(value)) return value.map((v) => maskJson(v, extra))
  if (typeof value === 'string') return maskShapes(value)
  if (value === null || typeof value !== 'object') return value
  const o = value as Record<string, Json>
  const out: Record<string, Json> = {}
  const name = rowName(o)
  const nameKey = name === undefined ? undefined : typeof o.key === 'string' ? 'key' : 'name'
  for (const [k, v] of Object.entries(o)) {
    if (k === nameKey) out[k] = maskShapes(name as string)
    else if (name !== undefined && k === 'value') out[k] = maskMember(name, v, extra)
    else out[k] = maskMember(k, v, extra)
  }
  return out
}

const MEMBER_NAME = /"((?:[^"\\\n]|\\.)*)"\s*:\s*/g
const FORM_PAIR = /(^|[?&\s])([^=&\s"{}]+)=([^&\s]*)/g

/** The end of the JSON string that opens at `from`, past its closing quote, or -1 when the text stops first. */
function stringEnd(text: string, from: number): number {
  for (let i = from + 1; i < text.length; i++) {
    if (text[i] === '\\') i++
    else if (text[i] === '"') return i + 1
    else if (text[i] === '\n') return -1
  }
  return -1
}

/** The end of the list or object that opens at `from`, past its closing bracket, or -1 when the text stops first. */
function compositeEnd(text: string, from: number): number {
  let depth = 0
  for (let i = from; i < text.length; i++) {
    const c = text[i]
    if (c === '"') {
      const end = stringEnd(text, i)
      if (end < 0) return -1
      i = end - 1
    } else if (c === '[' || c === '{') depth++
    else if (c === ']' || c === '}') {
      depth--
      if (depth === 0) return i + 1
    }
  }
  return -1
}

/** A JSON string literal's text; one with a broken escape is read as written. */
function jsonText(literal: string): string {
  try {
    return JSON.parse(literal) as string
  } catch {
    return literal.slice(1, -1)
  }
}

/**
 * JSON-like text that does not parse (cut short, or with placeholders in
 * it) with the whole value of each secret-named member masked, and the
 * value of each row whose `key` or `name` is secret. A value the text stops
 * inside is masked to its end. Placeholders and null say nothing and stay.
 */
function maskMembersInText(text: string, extra: SecretNames): string {
  let out = ''
  let at = 0
  // The last row name met, and where: it names a later `value` member of the same object.
  let rowName: { name: string; end: number } | undefined
  MEMBER_NAME.lastIndex = 0
  for (let m = MEMBER_NAME.exec(text); m !== null; m = MEMBER_NAME.exec(text)) {
    let name = m[1]
    const start = m.index + m[0].length
    if (name === 'value' && rowName !== undefined && !/[{}]/.test(text.slice(rowName.end, m.index))) name = rowName.name
    if ((m[1] === 'key' || m[1] === 'name') && text[start] === '"') {
      const end = stringEnd(text, start)
      if (end > 0) rowName = { name: jsonText(text.slice(start, end)), end }
    }
    if (!isSecretName(name, extra)) continue
    const c = text[start]
    let end: number
    let replacement = `"${MASK}"`
    if (c === '"') {
      end = stringEnd(text, start)
      if (end < 0) replacement = `"${MASK}`
    } else if (text.startsWith('{{', start)) {
      continue
    } else if (c === '[' || c === '{') {
      end = compositeEnd(text, start)
    } else {
      const scalar = /^(?:-?\d[\d.eE+-]*|true|false)(?![\w{])/.exec(text.slice(start))
      if (scalar === null) continue
      end = start + scalar[0].length
    }
    if (end < 0) end = text.length
    if (end === start + 2 && /^(""|\[\]|\{\})$/.test(text.slice(start, end))) continue
    out += text.slice(at, start) + replacement
    at = end
    MEMBER_NAME.lastIndex = end
  }
  return out + text.slice(at)
}

/**
 * A request body (or the start of one) as the model may read it: a JSON
 * body member by member; any other text, or JSON cut short, by its
 * JSON-like members and form pairs, and every credential in it by its shape.
 */
export function maskBody(body: string, extra: SecretNames = NO_NAMES): string {
  if (body === '') return body
  try {
    const parsed: Json = JSON.parse(body)
    if (parsed !== null && typeof parsed === 'object') {
      const masked = maskJson(parsed, extra)
      if (JSON.stringify(masked) === JSON.stringify(parsed)) return body
      return JSON.stringify(masked, null, /\n\s/.test(body) ? 2 : undefined)
    }
  } catch {
    // Not whole JSON: read as text below.
  }
  return maskShapes(
    maskMembersInText(body, extra).replace(FORM_PAIR, (all, lead: string, name: string) =>
      isSecretName(decoded(name), extra) ? `${lead}${name}=${MASK}` : all,
    ),
  )
}

/** Authentication settings: the secret of each kind, and every secret-named member besides. */
export function maskAuth(auth: Json, extra: SecretNames = NO_NAMES): Json {
  if (auth === null || typeof auth !== 'object' || Array.isArray(auth)) return auth
  const a = auth as Record<string, Json>
  const out: Record<string, Json> = {}
  for (const [kind, settings] of Object.entries(a)) {
    if (settings === null || typeof settings !== 'object' || Array.isArray(settings)) {
      out[kind] = settings
      continue
    }
    const s = { ...(settings as Record<string, Json>) }
    // The API key's value is its secret whatever the header is called.
    if (kind === 'apiKey' && typeof s.value === 'string') s.value = s.value === '' ? '' : MASK
    for (const [k, v] of Object.entries(s)) {
      if (k === 'key' && kind === 'apiKey') continue
      if (typeof v === 'string') s[k] = maskValue(k, v, extra)
      else s[k] = maskJson(v, extra)
    }
    out[kind] = s
  }
  return out
}

/**
 * A tool result's data with the rule applied: URLs, key-value rows (headers,
 * parameters, variables), bodies and their previews, authentication, and
 * every other text by its shape.
 */
export function maskToolData(data: Json, extra: SecretNames = NO_NAMES): Json {
  if (Array.isArray(data)) return data.map((d) => maskToolData(d, extra))
  if (data === null || typeof data !== 'object') return data
  const o = data as Record<string, Json>
  const out: Record<string, Json> = {}
  for (const [k, v] of Object.entries(o)) {
    if (k === 'url' && typeof v === 'string') out[k] = maskUrl(v, extra)
    else if ((k === 'body' || k === 'bodyPreview') && typeof v === 'string') out[k] = maskBody(v, extra)
    else if (k === 'auth') out[k] = maskAuth(v, extra)
    else if (k === 'headers' || k === 'params') out[k] = maskJson(v, extra)
    else if (k === 'value' && rowName(o) !== undefined) out[k] = maskMember(rowName(o) as string, v, extra)
    else if (typeof v === 'object') out[k] = maskToolData(v, extra)
    else if (typeof v === 'string') out[k] = maskShapes(v)
    else out[k] = v
  }
  return out
}
