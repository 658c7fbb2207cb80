// YAML reading for imported documents. The parser shares an aliased node
// between every place that names it, so a small document of nested aliases
// stands for an enormous tree: whatever walks the result (the converter, the
// structured clone out of the worker, JSON text of an example) would expand
// it. Before anything walks it, the result is measured with each shared
// node counted once, and a document whose aliases would repeat too much, or
// that contains itself, is refused with a clear message.
//
// Only the core schema's tags are read: a custom tag is an error, never code.
//
// The parser's own loader builds the document from its events through
// general machinery (any tag, merge keys, positions for every message) that
// costs as much as the parsing itself. A document of plain mappings,
// sequences and scalars, which is what API descriptions are, is built here
// from the same events; anything else, and every document the loader would
// refuse, is read again by the loader, so that what is accepted and every
// message stay the loader's.
import { CORE_SCHEMA, EVENT_ID, getScalarValue, load, parseEvents, SCALAR_STYLE, type ScalarEvent } from 'js-yaml'

/** Alias nodes (`*name`) one document may hold. */
export const MAX_ALIASES = 10_000
/** Nodes that aliases may add to a document beyond those written out in it. */
export const MAX_ALIAS_EXPANSION = 1_000_000

/**
 * Parses one YAML document. An empty document reads as null. Throws an
 * `Error` whose message says what is wrong: the parser's own message, or
 * that aliases repeat too much or form a cycle.
 */
export function parseYaml(text: string): unknown {
  if (text.trim() === '') return null
  const built = buildPlainDocument(text)
  if (built !== NOT_PLAIN) return built
  return loadChecked(text)
}

/** The loader's reading, with the alias check over the whole result. */
export function loadChecked(text: string): unknown {
  const value = load(text, { maxAliases: MAX_ALIASES })
  checkAliasExpansion(value)
  return value
}

/** What `buildPlainDocument` answers for a text it leaves to the loader. */
export const NOT_PLAIN: unique symbol = Symbol('not plain')

const NO_RANGE = -1

/**
 * The document of `text` built from the parser's events, as the loader
 * builds it, when it holds no tag, one document, no key the loader would
 * refuse, and aliases within the limits; `NOT_PLAIN` otherwise (and then
 * the loader's reading decides). Throws the parser's syntax errors.
 */
export function buildPlainDocument(text: string): unknown {
  const events = parseEvents(text, {})
  // Open containers, innermost last; for a mapping, its pending key.
  const containers: unknown[] = []
  const isMapping: boolean[] = []
  const keys: unknown[] = []
  const hasKey: boolean[] = []
  const anchors = new Map<string, unknown>()
  // Every aliased object, once per alias naming it.
  const aliased: object[] = []
  let aliases = 0
  let documents = 0
  let root: unknown = undefined
  let hasRoot = false

  // Adds a value to the innermost container; false where the loader would refuse it.
  const add = (value: unknown): boolean => {
    const depth = containers.length - 1
    if (depth < 0) {
      root = value
      hasRoot = true
      return true
    }
    const container = containers[depth]
    if (!isMapping[depth]) {
      ;(container as unknown[]).push(value)
      return true
    }
    if (!hasKey[depth]) {
      keys[depth] = value
      hasKey[depth] = true
      return true
    }
    const key = keys[depth]
    keys[depth] = undefined
    hasKey[depth] = false
    // Complex keys and repeated keys: the loader's refusal.
    if (key !== null && typeof key === 'object') return false
    const name = String(key)
    if (Object.prototype.hasOwnProperty.call(container, name)) return false
    if (name === '__proto__') Object.defineProperty(container, name, { value, enumerable: true, configurable: true, writable: true })
    else (container as Record<string, unknown>)[name] = value
    return true
  }

  for (let i = 0; i < events.length; i++) {
    const event = events[i]
    switch (event.type) {
      case EVENT_ID.DOCUMENT:
        if (++documents > 1) return NOT_PLAIN
        break
      case EVENT_ID.SCALAR: {
        if (event.tagStart !== NO_RANGE) return NOT_PLAIN
        const source = getScalarValue(text, event as ScalarEvent)
        const value = event.style === SCALAR_STYLE.PLAIN ? CORE_SCHEMA.resolveImplicitScalarTag(source).value : source
        if (event.anchorStart !== NO_RANGE) anchors.set(text.slice(event.anchorStart, event.anchorEnd), value)
        if (!add(value)) return NOT_PLAIN
        break
      }
      case EVENT_ID.SEQUENCE:
      case EVENT_ID.MAPPING: {
        if (event.tagStart !== NO_RANGE) return NOT_PLAIN
        const mapping = event.type === EVENT_ID.MAPPING
        const value = mapping ? {} : []
        if (event.anchorStart !== NO_RANGE) anchors.set(text.slice(event.anchorStart, event.anchorEnd), value)
        containers.push(value)
        isMapping.push(mapping)
        keys.push(undefined)
        hasKey.push(false)
        break
      }
      case EVENT_ID.ALIAS: {
        if (++aliases > MAX_ALIASES) return NOT_PLAIN
        const name = text.slice(event.anchorStart, event.anchorEnd)
        if (!anchors.has(name)) return NOT_PLAIN
        const value = anchors.get(name)
        if (typeof value === 'object' && value !== null) aliased.push(value)
        if (!add(value)) return NOT_PLAIN
        break
      }
      case EVENT_ID.POP: {
        if (containers.length === 0) break // the document's end
        const depth = containers.length - 1
        if (hasKey[depth]) return NOT_PLAIN
        const value = containers.pop()
        isMapping.pop()
        keys.pop()
        hasKey.pop()
        if (!add(value)) return NOT_PLAIN
        break
      }
    }
  }
  if (documents !== 1 || !hasRoot || root === undefined) return NOT_PLAIN
  if (aliased.length > 0 && !aliasesWithinLimits(aliased)) return NOT_PLAIN
  return root
}

/**
 * Whether the aliased objects, each written out once more per alias, stay
 * within the expansion limit and none contains itself: the same verdict as
 * `checkAliasExpansion` over the whole document, which the loader's
 * reading gives with its message where this says no. Every place an object
 * appears beyond its first adds its whole size once written out, and only
 * aliases make an object appear twice, so only the aliased objects need
 * measuring.
 */
function aliasesWithinLimits(aliased: object[]): boolean {
  const expanded = new Map<object, number>()
  const open = new Set<object>()
  let cyclic = false
  const size = (v: unknown): number => {
    if (typeof v !== 'object' || v === null) return 1
    const known = expanded.get(v)
    if (known !== undefined) return known
    if (open.has(v)) {
      cyclic = true
      return 1
    }
    open.add(v)
    let total = 1
    for (const child of Object.values(v)) {
      total += size(child)
      if (cyclic || total > MAX_ALIAS_EXPANSION) break
    }
    open.delete(v)
    expanded.set(v, total)
    return total
  }
  let added = 0
  for (const v of aliased) {
    added += size(v)
    if (cyclic || added > MAX_ALIAS_EXPANSION) return false
  }
  return true
}

class TooLarge extends Error {}

/** Throws when the value, with every shared node written out, is too large or cyclic. */
export function checkAliasExpansion(value: unknown): void {
  const expanded = new Map<object, number>()
  const open = new Set<object>()
  let written = 0

  const size = (v: unknown): number => {
    if (typeof v !== 'object' || v === null) {
      written++
      return 1
    }
    const known = expanded.get(v)
    if (known !== undefined) return known
    if (open.has(v)) throw new Error('an alias refers to a node that contains it')
    open.add(v)
    written++
    let total = 1
    for (const child of Object.values(v)) {
      total += size(child)
      if (total - written > MAX_ALIAS_EXPANSION) throw new TooLarge()
    }
    open.delete(v)
    expanded.set(v, total)
    return total
  }

  try {
    const total = size(value)
    if (total - written > MAX_ALIAS_EXPANSION) throw new TooLarge()
  } catch (err) {
    if (err instanceof TooLarge) throw new Error(`aliases would repeat more than ${MAX_ALIAS_EXPANSION} nodes of the document`)
    throw err
  }
}
