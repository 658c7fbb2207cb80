import { convertOpenApiSpec } from './openapi'
import { checkAliasExpansion, MAX_ALIAS_EXPANSION, MAX_ALIASES, parseYaml } from './yaml'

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
