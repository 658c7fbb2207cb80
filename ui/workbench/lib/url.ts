// Query parameters on the request URL.
import { wellFormed } from '../../shell/lib/text'

/**
 * The URL as a parsed http(s) URL, or null. Only these are taken as URLs:
 * `localhost:3000/users` parses too, but as the scheme "localhost:" with an
 * opaque path, which is not what the user typed.
 */
export function parseHttpUrl(text: string): URL | null {
  let url: URL
  try {
    url = new URL(text)
  } catch {
    return null
  }
  return url.protocol === 'http:' || url.protocol === 'https:' ? url : null
}

/** Percent-encodes everything but letters, digits and - _ . ! ~ * ' ( ), as UTF-8. */
export function encodeQueryComponent(text: string): string {
  return encodeURIComponent(wellFormed(text))
}

function encodedPairs(pairs: ReadonlyArray<readonly [string, string]>): string {
  return pairs.map(([k, v]) => `${encodeQueryComponent(k)}=${encodeQueryComponent(v)}`).join('&')
}

/**
 * Replaces the URL's query with `pairs`, in order (both of two equal keys are
 * kept). With no pairs the URL is left exactly as typed, query and fragment
 * included. A parsed URL loses its own query, fragment and credentials; any
 * other text keeps what precedes its first "?".
 */
export function withQueryParams(url: string, pairs: ReadonlyArray<readonly [string, string]>): string {
  if (pairs.length === 0) return url
  const parsed = parseHttpUrl(url)
  if (parsed) {
    const out = new URL(parsed.origin + parsed.pathname)
    for (const [k, v] of pairs) out.searchParams.append(wellFormed(k), wellFormed(v))
    return out.toString()
  }
  const q = url.indexOf('?')
  return `${q < 0 ? url : url.slice(0, q)}?${encodedPairs(pairs)}`
}

/** Adds one pair to the URL's existing query (an API key sent as a parameter). */
export function appendQueryParam(url: string, key: string, value: string): string {
  const parsed = parseHttpUrl(url)
  if (parsed) {
    parsed.searchParams.append(wellFormed(key), wellFormed(value))
    return parsed.toString()
  }
  return `${url}${url.includes('?') ? '&' : '?'}${encodedPairs([[key, value]])}`
}
