import type { BodyCore, TextKind } from './body-core'

/**
 * One of a body's texts as a Blob. From the body worker a Blob crosses to
 * the page by reference: a text of many megabytes reaches the clipboard
 * without being copied as a string on the page's thread.
 */
export function textBlob(core: BodyCore, kind: TextKind): Blob {
  return new Blob([core.text(kind)], { type: 'text/plain;charset=utf-8' })
}
