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

const URL_KEYS = ['url', 'http.url', 'from', 'to', 'server.address.full', 'url.full']
const DROPPED_KEYS = ['http.query', 'http.fragment', 'url.query', 'url.fragment', 'body', 'request_body', 'response_body']

function scrubData(data: Record<string, unknown> | undefined): void {
  if (!data) return
  for (const key of URL_KEYS) {
    const v = data[key]
    if (typeof v === 'string') data[key] = stripUrl(v)
  }
  for (const key of DROPPED_KEYS) delete data[key]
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
  scrubData(crumb.data as Record<string, unknown> | undefined)
  return crumb
}

export function scrubEvent<E extends Event>(event: E): E {
  scrubRequest(event)
  if (typeof event.transaction === 'string') event.transaction = stripUrl(event.transaction)
  for (const crumb of event.breadcrumbs ?? []) scrubBreadcrumb(crumb)
  for (const span of event.spans ?? []) {
    if (typeof span.description === 'string') span.description = stripUrlsInText(span.description)
    scrubData(span.data as Record<string, unknown> | undefined)
  }
  const trace = event.contexts?.trace
  if (trace) scrubData(trace.data as Record<string, unknown> | undefined)
  return event
}
