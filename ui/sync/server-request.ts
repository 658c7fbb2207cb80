// How every request to the sync server goes out.
//
// The answers carry the user's records and the requests carry the sign-in
// token, so none of them may be kept by the web view: `no-store` keeps them
// out of its disk cache whatever cache headers the server sends (a server
// answering with `Vary: Authorization` would otherwise have the bearer
// header written into a cache file). A redirect is never followed: a 307
// or 308 would send the same body, with the token and the records' stored
// secrets, to whatever host it names; it fails the request instead.

/** One request to the sync server: JSON `body` text when given, the token when given. */
export function serverRequest(url: string, method: 'GET' | 'POST', token: string | null, body?: string): Promise<Response> {
  const headers: Record<string, string> = {}
  if (body !== undefined) headers['Content-Type'] = 'application/json'
  if (token) headers.Authorization = `Bearer ${token}`
  return fetch(url, { method, headers, body, cache: 'no-store', redirect: 'error', credentials: 'omit' })
}
