// Encodes a form as multipart/form-data text, the way the web platform does
// for a form submission, so that the back end (which takes a text body)
// sends what the browser transport would.

const BOUNDARY_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'

export function newBoundary(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(24))
  let tail = ''
  for (const b of bytes) tail += BOUNDARY_ALPHABET[b % BOUNDARY_ALPHABET.length]
  return `----TavelinFormBoundary${tail}`
}

// Line breaks become CRLF in names and values, as a form submission does.
const normaliseBreaks = (text: string) => text.replace(/\r\n|\r|\n/g, '\r\n')
const escapeName = (name: string) => normaliseBreaks(name).replace(/\r/g, '%0D').replace(/\n/g, '%0A').replace(/"/g, '%22')

/**
 * The multipart text of `fields` with `boundary`. A boundary that occurs in
 * a field would end the part early, so the caller's boundary is replaced by
 * a fresh one until none does; the boundary used is returned with the body.
 */
export function encodeMultipart(
  fields: ReadonlyArray<readonly [string, string]>,
  boundary: string = newBoundary(),
): { body: string; boundary: string } {
  const parts = fields.map(([name, value]) => [escapeName(name), normaliseBreaks(value)] as const)
  while (parts.some(([n, v]) => n.includes(boundary) || v.includes(boundary))) boundary = newBoundary()
  let body = ''
  for (const [name, value] of parts) {
    body += `--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`
  }
  body += `--${boundary}--\r\n`
  return { body, boundary }
}

/** The text fields of a form in order; file entries are never made by the send flow and are left out. */
export function textFields(form: FormData): Array<[string, string]> {
  const out: Array<[string, string]> = []
  form.forEach((value, name) => {
    if (typeof value === 'string') out.push([name, value])
  })
  return out
}
