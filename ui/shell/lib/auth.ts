// The authentication object stored with requests and collections, and the
// credentials it puts on the wire.
import type { AuthConfig } from '../data/types'
import { parseJsonOr } from './json'
import { isPlainObject, textOf, wellFormed } from './text'

export function noAuth(): AuthConfig {
  return { type: 'none' }
}

/**
 * Whether `auth` leaves the choice to the collections above: "none" (the
 * editor's "No Auth"), and an object that names no type, which is what a
 * request or collection holds until someone picks one (the stored default
 * "{}"). Any type named, a kind the program does not know included, is a
 * choice of its own.
 */
export function inheritsAuth(auth: AuthConfig): boolean {
  return auth.type === undefined || auth.type === 'none'
}

/** Reads stored authentication; text that is not JSON counts as "none", and "{}" stays empty. */
export function parseAuth(text: string | null | undefined): AuthConfig {
  return toAuth(parseJsonOr<unknown>(text, null))
}

/**
 * Normalises a parsed value. A value that is not an object counts as "none";
 * an object keeps only the members that are used, with text fields.
 */
export function toAuth(value: unknown): AuthConfig {
  if (!isPlainObject(value)) return noAuth()
  const auth: AuthConfig = {}
  if (typeof value.type === 'string') auth.type = value.type
  if (isPlainObject(value.bearer)) auth.bearer = { token: textOf(value.bearer.token) }
  if (isPlainObject(value.basic)) {
    auth.basic = { username: textOf(value.basic.username), password: textOf(value.basic.password) }
  }
  if (isPlainObject(value.apiKey)) {
    const { key, value: v, addTo } = value.apiKey
    auth.apiKey = { key: textOf(key), value: textOf(v) }
    if (typeof addTo === 'string') auth.apiKey.addTo = addTo
  }
  return auth
}

/**
 * The value of a Basic Authorization header. Credentials within Latin-1 are
 * sent one byte per character, as servers have long expected; anything
 * beyond U+00FF makes the whole pair UTF-8, which is what servers that
 * accept such characters decode.
 */
export function basicAuthorization(username: string, password: string): string {
  const pair = `${username}:${password}`
  if (!/[^\u0000-\u00ff]/.test(pair)) return `Basic ${btoa(pair)}`
  const bytes = new TextEncoder().encode(wellFormed(pair))
  let binary = ''
  for (const b of bytes) binary += String.fromCharCode(b)
  return `Basic ${btoa(binary)}`
}
