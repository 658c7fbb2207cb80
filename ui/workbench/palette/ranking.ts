// The palette's matching and order, worked out before any entry is built so
// that a key builds only what it shows. The rules are the command menu's
// own: an entry matches when its value scores above zero with the menu's
// scoring (`defaultFilter`, on the trimmed value); the matching entries of a
// group come best first, equal scores in their listed order; a group
// without a matching entry is left out; groups keep their listed order.
// Without typed text every entry is listed in order.
import { defaultFilter } from 'cmdk'

export interface GroupSource {
  heading: string
  /** The text each entry is matched by, one per entry, in listed order. */
  values: string[]
  /** At most this many entries are shown; the rest are counted in `more`. */
  limit?: number
}

export interface RankedGroup {
  /** Index of the group in the list given to `rank`. */
  group: number
  /** Indices into the group's `values` of the entries to show, in order. */
  entries: number[]
  /** How many more entries match than `entries` holds. */
  more: number
}

interface Matches {
  search: string
  indices: number[]
  scores: number[]
}

/**
 * Ranks groups of entries by the typed text. It remembers the last matches
 * of each `values` list it was given: text that extends the last text can
 * only narrow them (a match needs every typed letter, in order), so only
 * those are scored again.
 */
export class GroupRanker {
  private last = new WeakMap<string[], Matches>()

  rank(groups: GroupSource[], search: string): RankedGroup[] {
    const out: RankedGroup[] = []
    groups.forEach((g, group) => {
      const size = g.values.length
      const limit = Math.min(g.limit ?? size, size)
      if (search === '') {
        out.push({ group, entries: Array.from({ length: limit }, (_, i) => i), more: size - limit })
        return
      }
      const { indices, scores } = this.match(g.values, search)
      if (indices.length === 0) return
      const order = indices.map((_, k) => k).sort((a, b) => scores[b] - scores[a] || indices[a] - indices[b])
      const shown = order.slice(0, g.limit ?? order.length).map((k) => indices[k])
      out.push({ group, entries: shown, more: order.length - shown.length })
    })
    return out
  }

  private match(values: string[], search: string): Matches {
    const prev = this.last.get(values)
    // Compared lower-cased, as the scoring compares them.
    const narrows = prev !== undefined && search.toLowerCase().startsWith(prev.search.toLowerCase())
    const candidates = narrows ? prev.indices : null
    const count = candidates ? candidates.length : values.length
    const folded = foldedOf(values)
    const letters = typedLetters(search)
    const indices: number[] = []
    const scores: number[] = []
    for (let k = 0; k < count; k++) {
      const i = candidates ? candidates[k] : k
      if (!hasAll(folded[i], letters)) continue
      const score = defaultFilter(values[i].trim(), search)
      if (score > 0) {
        indices.push(i)
        scores.push(score)
      }
    }
    const matches = { search, indices, scores }
    this.last.set(values, matches)
    return matches
  }
}

// The scoring compares lower-cased text with blanks and hyphens as spaces,
// and it scores a value above zero only when it finds every typed letter in
// it (a pair it takes as transposed is two letters it found), so a value
// that lacks one is left unscored: most values lack one of a few typed
// letters, and scoring one costs far more than looking for its letters.
function fold(text: string): string {
  return text.toLowerCase().replace(/[\s-]/g, ' ')
}

// Kept per list for every ranker: the palette makes a ranker each time it
// opens, while the list of a tree lives as long as the tree.
const foldedLists = new WeakMap<string[], string[]>()

/** The values as the scoring compares them. */
function foldedOf(values: string[]): string[] {
  let folded = foldedLists.get(values)
  if (!folded) {
    folded = values.map((v) => fold(v.trim()))
    foldedLists.set(values, folded)
  }
  return folded
}

/** The letters the scoring looks for, each once. Lower-casing can lengthen a text (İ); the scoring stops at the typed text's own length. */
function typedLetters(search: string): string[] {
  return [...new Set(fold(search).slice(0, search.length).split(''))]
}

function hasAll(value: string, letters: string[]): boolean {
  for (const letter of letters) if (!value.includes(letter)) return false
  return true
}
