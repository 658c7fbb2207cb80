// Whether a server address may carry a password or a sign-in token.
//
// Plain http is readable by anyone on the way, so secrets go only over https,
// or over http to this machine itself (a server the user runs locally, or a
// test server), where nothing travels over a network.

/** The note a screen shows beside an address to which no secret is sent. */
export const PLAIN_HTTP_NOTE =
  'This address uses plain http: Tavelin sends no password or sign-in token to it. Use https, or a loopback address (localhost, 127.0.0.1, [::1]) for a server on this computer.'

function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase()
  if (host === 'localhost' || host.endsWith('.localhost')) return true
  if (host === '[::1]') return true
  // The whole 127.0.0.0/8 block is loopback; the URL parser has already
  // normalised short and hexadecimal forms into four decimal parts.
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host)
}

/**
 * True when `address` is an https address, or an http address of a loopback
 * host. Anything that does not parse as an address is false.
 */
export function carriesSecretsSafely(address: string): boolean {
  let url: URL
  try {
    url = new URL(address)
  } catch {
    return false
  }
  if (url.protocol === 'https:') return true
  return url.protocol === 'http:' && isLoopbackHost(url.hostname)
}

/**
 * `PLAIN_HTTP_NOTE` for an http address of a host that is not loopback;
 * null for every other text (an empty field, https, a loopback address, or
 * a text that is no address at all, which other checks report).
 */
export function plainHttpNote(address: string): string | null {
  let url: URL
  try {
    url = new URL(address.trim())
  } catch {
    return null
  }
  if (url.protocol !== 'http:') return null
  return isLoopbackHost(url.hostname) ? null : PLAIN_HTTP_NOTE
}
