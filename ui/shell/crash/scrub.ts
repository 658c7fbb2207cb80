// Keeps crash reports, traces and breadcrumbs free of what the user typed or
// received: query strings, fragments, bodies and headers never leave the page.
import type { Breadcrumb, Event } from '@sentry/react'

/** The address up to (not including) its first "?" or "#". */
export function stripUrl(url: string): string {
  const cut = url.search(/[?#]/)
  return cut < 0 ? url : url.slice(0, cut)
}

/** Strips query and fragment from every address-like word of a free text. */
export function stripUrlsInText(text: string): string {
  return text.replace(/(\S*?)[?#]\S*/g, '$1')
}

/**
 * Masks what follows the name of a Postman command in a free text: its
 * arguments carry the user's Postman API key and account identifiers.
 */
export function maskPostmanArgs(text: string): string {
  return text.replace(/(postman_[a-z_]+)\b[^\n]*/g, '$1 [masked]')
}

// Keys whose values are credentials wherever they appear in event data.
const SECRET_KEY = /^(x[-_])?api[-_]?key$/i

const URL_KEYS = ['url', 'http.url', 'from', 'to', 'server.address.full', 'url.full']
const DROPPED_KEYS = ['http.query', 'http.fragment', 'url.query', 'url.fragment', 'body', 'request_body', 'response_body']

function scrubData(data: Record<string, unknown> | undefined): void {
  if (!data) return
  for (const key of URL_KEYS) {
    const v = data[key]
    if (typeof v === 'string') data[key] = stripUrl(v)
  }
  for (const key of DROPPED_KEYS) delete data[key]
  for (const key of Object.keys(data)) {
    if (SECRET_KEY.test(key)) data[key] = '[masked]'
  }
  const command = data.command ?? data.cmd
  if (typeof command === 'string' && command.startsWith('postman_')) {
    for (const key of ['args', 'arguments']) if (key in data) data[key] = '[masked]'
  }
}

function scrubRequest(event: Event): void {
  const req = event.request
  if (!req) return
  if (typeof req.url === 'string') req.url = stripUrl(req.url)
  delete req.query_string
  delete req.data
  delete req.cookies
  delete req.headers
}

export function scrubBreadcrumb(crumb: Breadcrumb): Breadcrumb {
  if (typeof crumb.message === 'string' && (crumb.category === 'navigation' || crumb.category === 'fetch' || crumb.category === 'xhr')) {
    crumb.message = stripUrlsInText(crumb.message)
  }
  if (typeof crumb.message === 'string') crumb.message = maskPostmanArgs(crumb.message)
  scrubData(crumb.data as Record<string, unknown> | undefined)
  return crumb
}

export function scrubEvent<E extends Event>(event: E): E {
  scrubRequest(event)
  if (typeof event.transaction === 'string') event.transaction = stripUrl(event.transaction)
  for (const crumb of event.breadcrumbs ?? []) scrubBreadcrumb(crumb)
  for (const span of event.spans ?? []) {
    if (typeof span.description === 'string') span.description = maskPostmanArgs(stripUrlsInText(span.description))
    scrubData(span.data as Record<string, unknown> | undefined)
  }
  const trace = event.contexts?.trace
  if (trace) scrubData(trace.data as Record<string, unknown> | undefined)
  return event
}
