import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { convertOpenApiSpec } from './openapi'
import { buildPlainDocument, checkAliasExpansion, loadChecked, MAX_ALIAS_EXPANSION, MAX_ALIASES, NOT_PLAIN, parseYaml } from './yaml'

/** Nine levels of ten aliases each: a billion strings once written out. */
function nestedAliases(levels = 9): string {
  const lines = ['a0: &a0 ["lol","lol","lol","lol","lol","lol","lol","lol","lol","lol"]']
  for (let i = 1; i <= levels; i++) lines.push(`a${i}: &a${i} [${Array(10).fill(`*a${i - 1}`).join(',')}]`)
  return `openapi: 3.0.0\npaths: {}\nbomb:\n${lines.map((l) => `  ${l}`).join('\n')}\n`
}

describe('parseYaml', () => {
  it('reads aliases that repeat a modest amount', () => {
    const doc = parseYaml('base: &b {type: string}\nuse: [*b, *b]\n') as { use: unknown[] }
    expect(doc.use).toEqual([{ type: 'string' }, { type: 'string' }])
  })

  it.each([
    ['nested aliases', nestedAliases(), /aliases would repeat more than 1000000 nodes/],
    ['an alias inside the node it names', 'a: &a\n  self: *a\n', /alias/],
    ['more alias nodes than allowed', `x: &x 1\nlist: [${Array(MAX_ALIASES + 1).fill('*x').join(',')}]\n`, /maxAliases/],
    ['a custom tag', 'a: !js/function "return 1"\n', /tag/],
  ])('refuses %s', (_name, text, message) => {
    expect(() => parseYaml(text)).toThrow(message)
  })

  it('the converter shows the refusal as its parse error', () => {
    const result = convertOpenApiSpec(nestedAliases())
    expect(result.collections).toEqual([])
    expect(result.errors[0]).toMatch(/^Failed to parse spec: aliases would repeat/)
  })

  it('counts a shared node once per place it appears', () => {
    const leaf = { a: 1, b: 2 }
    // 1 list + n × (1 object + 2 values), of which 3 are written out once.
    const n = Math.floor(MAX_ALIAS_EXPANSION / 3)
    expect(() => checkAliasExpansion(Array(n).fill(leaf))).not.toThrow()
    expect(() => checkAliasExpansion(Array(n + 2).fill(leaf))).toThrow(/aliases would repeat/)
  })

  it('reads dates and other core-schema scalars as JSON would', () => {
    expect(parseYaml('d: 2024-01-01\nn: ~\nb: true\nf: 1.5\n')).toEqual({ d: '2024-01-01', n: null, b: true, f: 1.5 })
  })
})

/** The loader's reading, or its message where it refuses. */
function byLoader(text: string): { value: string } | { error: string } {
  try {
    return { value: JSON.stringify(loadChecked(text)) }
  } catch (err) {
    return { error: (err as Error).message }
  }
}

function byParseYaml(text: string): { value: string } | { error: string } {
  try {
    return { value: JSON.stringify(parseYaml(text)) }
  } catch (err) {
    return { error: (err as Error).message }
  }
}

// Documents the quick reading builds itself, each as the loader reads it
// (compared as JSON text, so that the order of keys counts too).
const PLAIN: [string, string][] = [
  ['block mappings and sequences', 'a:\n  b: 1\n  c:\n    - x\n    - y: 2\n      z: [1, 2]\nd: {e: f}\n'],
  ['core-schema scalars', 'a: ~\nb: null\nc: Null\nd: true\ne: False\nf: 0x1F\ng: 0o17\nh: -12\ni: 1.5e3\nj: .inf\nk: -.Inf\nl: .nan\nm: 2024-01-01\nn: "3"\no: \'4\'\np:\nq: 012\n'],
  ['keys that are not text', '200: ok\ntrue: yes\n1.0: one\nnull: nothing\n'],
  ['block texts, kept, stripped and folded', 'a: |\n  one\n  two\n\nb: |-\n  x\nc: |+\n  y\n\nd: >\n  folded\n  lines\n\n  para\ne: >2\n    indented\n'],
  ['quoted texts with escapes', 'a: "tab\\there \\u00e9 \\x41"\nb: \'it\'\'s\'\nc: "line\n  folded"\n'],
  ['plain texts over several lines', 'a: one\n  two\n  three\nb: x # comment\n'],
  ['flow collections over lines', 'enum:\n  [\n    "auto",\n    "none",\n  ]\nm: { a: 1, b: [x, y], "c": {} }\n'],
  ['anchors and aliases, of texts and of nodes', 'd: &d |\n  shared text\nuse: *d\nbase: &b {type: string}\nlist: [*b, *b, {x: *b}]\nnested: &n\n  inner: *b\nagain: [*n, *n]\n'],
  ['an anchor named again takes the newer node', 'a: &x 1\nb: *x\nc: &x 2\nd: *x\n'],
  ['a key named __proto__', '__proto__: {polluted: true}\nother: 1\n'],
  ['a document that is one scalar', 'just text\n'],
  ['a document that is a sequence', '- 1\n- two\n- {three: 3}\n'],
  ['explicit document markers and a directive', '%YAML 1.2\n---\na: 1\n...\n'],
  ['characters beyond ASCII', 'name: "Café"\n説明: 日本語\nemoji: "😀"\n'],
  ['empty values and collections', 'a:\nb: []\nc: {}\nd: ""\ne:\n  -\n  - ~\n'],
]

// Documents the quick reading leaves to the loader, which then gives the
// same reading or the same refusal as it always did.
const LEFT_TO_THE_LOADER: [string, string][] = [
  ['a tag', 'a: !!str 1\n'],
  ['a custom tag', 'a: !js/function "return 1"\n'],
  ['a repeated key', 'a: 1\na: 2\n'],
  ['a complex key', '? [a, b]\n: c\n'],
  ['an alias as a key naming a node', 'base: &b {x: 1}\n*b : 2\n'],
  ['an unknown alias', 'a: *nowhere\n'],
  ['two documents', '--- a\n--- b\n'],
  ['an alias inside the node it names', 'a: &a\n  self: *a\n'],
  ['more alias nodes than allowed', `x: &x 1\nlist: [${Array(MAX_ALIASES + 1).fill('*x').join(',')}]\n`],
  ['nested aliases', nestedAliases()],
  ['a merge key', 'base: &b {x: 1}\nuse:\n  <<: *b\n  y: 2\n'],
  ['two keys that read as the same text', 'null: a\n~: b\n'],
]

describe('parseYaml reads as the loader does', () => {
  it.each(PLAIN)('builds %s itself', (_name, text) => {
    expect(buildPlainDocument(text)).not.toBe(NOT_PLAIN)
    expect(byParseYaml(text)).toEqual(byLoader(text))
  })

  it.each(LEFT_TO_THE_LOADER)('leaves %s to the loader', (name, text) => {
    // A merge key is a plain key in the core schema, and is built here.
    if (name !== 'a merge key') expect(buildPlainDocument(text)).toBe(NOT_PLAIN)
    expect(byParseYaml(text)).toEqual(byLoader(text))
  })

  it('gives the parser\'s message for broken text', () => {
    for (const text of ['a: [1, 2\n', 'a:\n  - x\n y: 1\n', 'a: "open\n', '\tb: 1\n']) expect(byParseYaml(text)).toEqual(byLoader(text))
  })

  it('refuses aliases one past the expansion limit, and reads them at it', () => {
    // Each alias of `leaf` adds 200 nodes (the sequence and its 199 values).
    const atLimit = MAX_ALIAS_EXPANSION / 200
    const doc = (n: number) => `leaf: &l [${Array(199).fill('x').join(', ')}]\nlist:\n${'  - *l\n'.repeat(n)}`
    expect(buildPlainDocument(doc(atLimit))).not.toBe(NOT_PLAIN)
    expect(() => parseYaml(doc(atLimit))).not.toThrow()
    expect(buildPlainDocument(doc(atLimit + 1))).toBe(NOT_PLAIN)
    expect(() => parseYaml(doc(atLimit + 1))).toThrow(/aliases would repeat more than 1000000 nodes/)
  })

  it('reads every YAML document published beside the checkout as the loader does', () => {
    const files = filesUnder(resolve(__dirname, '../../../../shared/fixtures'))
    expect(files.length).toBeGreaterThan(0)
    for (const path of files) {
      const text = readFileSync(path, 'utf8')
      expect(buildPlainDocument(text), path).not.toBe(NOT_PLAIN)
      expect(byParseYaml(text), path).toEqual(byLoader(text))
    }
  })
})

function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return filesUnder(path)
    return /\.ya?ml$/.test(name) ? [path] : []
  })
}

describe('parseYaml on generated documents', () => {
  // Values of every kind the loader reads, written out by its own dumper in
  // block and flow styles, with anchors where a value is shared.
  function randomValue(rnd: () => number, depth: number, shared: unknown[]): unknown {
    const pick = Math.floor(rnd() * (depth > 3 ? 6 : 9))
    const texts = ['', 'plain', 'with: colon', '- dash', '#hash', 'multi\nline\n', ' padded ', 'true', '012', '1e3', 'null', '~', 'é ü 日本', '"q"', "'s'", '*star', '&amp', '{x}']
    switch (pick) {
      case 0: return texts[Math.floor(rnd() * texts.length)]
      case 1: return Math.floor(rnd() * 1e6) - 5e5
      case 2: return rnd() * 100
      case 3: return rnd() < 0.5
      case 4: return null
      case 5: return shared.length > 0 && rnd() < 0.5 ? shared[Math.floor(rnd() * shared.length)] : 'x'
      case 6:
      case 7: {
        const o: Record<string, unknown> = {}
        const n = Math.floor(rnd() * 5)
        for (let i = 0; i < n; i++) o[texts[Math.floor(rnd() * texts.length)] + i] = randomValue(rnd, depth + 1, shared)
        if (rnd() < 0.2) shared.push(o)
        return o
      }
      default: {
        const a = Array.from({ length: Math.floor(rnd() * 4) }, () => randomValue(rnd, depth + 1, shared))
        if (rnd() < 0.2) shared.push(a)
        return a
      }
    }
  }

  it('reads 300 of them as the loader does', async () => {
    const { dump } = await import('js-yaml')
    let seed = 12345
    const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648)
    for (let i = 0; i < 300; i++) {
      const value = { root: randomValue(rnd, 0, []) }
      const text = dump(value, { flowLevel: i % 3 === 0 ? 2 : -1 })
      expect(buildPlainDocument(text), text).not.toBe(NOT_PLAIN)
      expect(byParseYaml(text), text).toEqual(byLoader(text))
    }
  })
})
