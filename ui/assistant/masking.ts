// The one rule for what the assistant's model may not read. The provider is
// a third party, so every tool result goes to it through `maskToolData`, and
// the search tools match against the same masked text: a search on clear
// values would let a model read a masked value a substring at a time.
//
// A value is secret when its name says so (`isSecretName`: the fixed words
// below, or a name the user's own authentication sends a key under) or when
// it reads as a credential itself ("Bearer ...", "Basic ..."). The rule is
// applied wherever a name meets a value: key-value rows (headers, query
// parameters, variables, form rows), a URL's query and fragment pairs and
// its user information, the members of a JSON body, the pairs of a form
// body, and the authentication settings.

export const MASK = '••••••••'

// Words that name a secret inside a longer name ("X-Auth-Token",
// "client_credentials", "db_passwd"). Broad on purpose: masking a harmless
// value costs the model a detail, leaving a secret costs the user a secret.
const SECRET_WORD = /token|key|secret|pass|auth|credential|cookie|session|signature|bearer|private/i
// A credential whatever its name: an authorization scheme and its token.
const CREDENTIAL_VALUE = /^\s*(bearer|basic|digest)\s+\S/i
const CREDENTIAL_IN_TEXT = /\b(bearer|basic|digest)\s+[A-Za-z0-9._~+/=-]{6,}/gi

/** Names the masking treats as secret beyond its fixed words, in lower case. */
export type SecretNames = ReadonlySet<string>

const NO_NAMES: SecretNames = new Set()

export function isSecretName(name: string, extra: SecretNames = NO_NAMES): boolean {
  return SECRET_WORD.test(name) || extra.has(name.toLowerCase())
}

/** `value` as the model may read it under `name`. */
export function maskValue(name: string, value: string, extra: SecretNames = NO_NAMES): string {
  if (value === '') return value
  return isSecretName(name, extra) || CREDENTIAL_VALUE.test(value) ? MASK : value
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
      return maskValue(decoded(pair.slice(0, eq)), decoded(value), extra) === MASK ? `${pair.slice(0, eq + 1)}${MASK}` : pair
    })
    .join('&')
}

/** A URL (variables and all, so never parsed as one) with its password and secret pairs masked. */
export function maskUrl(url: string, extra: SecretNames = NO_NAMES): string {
  const bare = url.replace(/^([a-z][a-z0-9+.-]*:\/\/[^/?#@\s:]*:)([^/?#@\s]+)@/i, `$1${MASK}@`)
  const hash = bare.indexOf('#')
  const query = bare.indexOf('?')
  const fragment = hash < 0 ? '' : '#' + maskPairs(bare.slice(hash + 1), extra)
  const beforeHash = hash < 0 ? bare : bare.slice(0, hash)
  if (query < 0 || (hash >= 0 && query > hash)) return beforeHash + fragment
  return beforeHash.slice(0, query + 1) + maskPairs(beforeHash.slice(query + 1), extra) + fragment
}

type Json = unknown

function isRow(o: Record<string, Json>): o is { key: string; value: string } {
  return typeof o.key === 'string' && typeof o.value === 'string'
}

/** Any JSON value with the rule applied to every name-value pair in it. */
export function maskJson(value: Json, extra: SecretNames = NO_NAMES): Json {
  if (Array.isArray(value)) return value.map((v) => maskJson(v, extra))
  if (value === null || typeof value !== 'object') return value
  const o = value as Record<string, Json>
  const out: Record<string, Json> = {}
  const row = isRow(o)
  for (const [k, v] of Object.entries(o)) {
    if (row && k === 'key') out[k] = v
    else if (row && k === 'value') out[k] = maskValue(o.key as string, v as string, extra)
    else if (typeof v === 'string') out[k] = maskValue(k, v, extra)
    else if ((typeof v === 'number' || typeof v === 'boolean') && isSecretName(k, extra)) out[k] = MASK
    else out[k] = maskJson(v, extra)
  }
  return out
}

const JSON_MEMBER = /("((?:[^"\\\n]|\\.)*)"\s*:\s*)("(?:[^"\\\n]|\\.)*(?:"|$)|-?\d[\d.eE+-]*)/g
const FORM_PAIR = /(^|[?&\s])([^=&\s"{}]+)=([^&\s]*)/g

/**
 * A request body (or the start of one) as the model may read it: a JSON
 * body member by member; any other text, or JSON cut short, by its
 * JSON-like members and form pairs, and every credential in it.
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
  return body
    .replace(JSON_MEMBER, (all, head: string, name: string, value: string) =>
      isSecretName(name, extra) ? `${head}"${MASK}${value.startsWith('"') && (value.length === 1 || !value.endsWith('"')) ? '' : '"'}` : all,
    )
    .replace(FORM_PAIR, (all, lead: string, name: string) => (isSecretName(decoded(name), extra) ? `${lead}${name}=${MASK}` : all))
    .replace(CREDENTIAL_IN_TEXT, MASK)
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
 * parameters, variables), bodies and their previews, authentication.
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
    else if (k === 'value' && isRow(o)) out[k] = maskValue(o.key as string, v as string, extra)
    else if (typeof v === 'object') out[k] = maskToolData(v, extra)
    else out[k] = v
  }
  return out
}
