// YAML reading for imported documents. The parser shares an aliased node
// between every place that names it, so a small document of nested aliases
// stands for an enormous tree: whatever walks the result (the converter, the
// structured clone out of the worker, JSON text of an example) would expand
// it. Before anything walks it, the result is measured once with each shared
// node counted once, and a document whose aliases would repeat too much, or
// that contains itself, is refused with a clear message.
//
// Only the core schema's tags are read: a custom tag is an error, never code.
import { load } from 'js-yaml'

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
  const value = load(text, { maxAliases: MAX_ALIASES })
  checkAliasExpansion(value)
  return value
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
