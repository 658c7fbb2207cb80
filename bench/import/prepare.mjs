// Writes the import benchmark's inputs (GitHub's REST API description as
// JSON and a YAML edition of it) into bench/import/out, and prints the
// component figures measured under Node: JSON.parse, the two YAML parsers,
// the program's converter on both editions, and the refusal of a document of
// nested aliases. The whole path in the program is timed by import_bench.py.
//
//   node bench/import/prepare.mjs     (after npm install in bench/import)
import { execFileSync } from 'node:child_process'
import { copyFileSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const root = join(here, '..', '..')
const out = join(here, 'out')
const require = createRequire(import.meta.url)
const { smoke } = await import('../smoke.mjs')
const RUNS = Number(process.env.BENCH_RUNS ?? (smoke ? 1 : 3))

mkdirSync(out, { recursive: true })
const source = require.resolve('@octokit/openapi/generated/api.github.com.json')
const jsonPath = join(out, 'github.json')
const yamlPath = join(out, 'github.yaml')
// The largest description the package holds, with every reference written out.
const largeSource = require.resolve('@octokit/openapi/generated/ghec.deref.json')
const largePath = join(out, 'github-large.json')
if (smoke) {
  // Smoke mode: the same descriptions cut to their first paths, so that every
  // step still runs on the same kind of document, in a few seconds.
  for (const [from, to] of [[source, jsonPath], [largeSource, largePath]]) {
    const whole = JSON.parse(readFileSync(from, 'utf8'))
    whole.paths = Object.fromEntries(Object.entries(whole.paths).slice(0, 40))
    writeFileSync(to, JSON.stringify(whole, null, 2))
  }
} else {
  copyFileSync(source, jsonPath)
  copyFileSync(largeSource, largePath)
}
const jsYaml = require('js-yaml')
const yamlLib = require('yaml')
const jsonText = readFileSync(jsonPath, 'utf8')
writeFileSync(yamlPath, jsYaml.dump(JSON.parse(jsonText), { noRefs: true, lineWidth: -1 }))
const yamlText = readFileSync(yamlPath, 'utf8')
// The hand-written YAML description, and the JSON it reads as (for the counts
// the window benchmarks wait for).
const { llmApiYaml } = await import('./llm-api.mjs')
const llmPath = join(out, 'llm-api.yaml')
writeFileSync(llmPath, llmApiYaml(smoke ? 0.05 : 0.7))
writeFileSync(join(out, 'llm-api.json'), JSON.stringify(jsYaml.load(readFileSync(llmPath, 'utf8'))))

// The converter as the program ships it, bundled from the interface's source.
const bundle = join(out, 'convert.mjs')
execFileSync(join(root, 'ui', 'node_modules', '.bin', 'rolldown'), [join(root, 'ui', 'collections', 'import', 'openapi.ts'), '--format', 'esm', '--file', bundle], {
  stdio: 'ignore',
})
const { convertOpenApiSpec } = await import(pathToFileURL(bundle).href)

function median(fn) {
  const times = []
  let result
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now()
    result = fn()
    times.push(performance.now() - t0)
  }
  times.sort((a, b) => a - b)
  return { ms: times[Math.floor(times.length / 2)], result }
}

const fmt = (ms) => (ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${ms.toFixed(0)} ms`)
const mb = (path) => `${(statSync(path).size / 1e6).toFixed(1)} MB`

const doc = JSON.parse(jsonText)
const operations = Object.values(doc.paths).reduce((n, item) => n + Object.keys(item).filter((k) => ['get', 'post', 'put', 'patch', 'delete', 'head', 'options'].includes(k)).length, 0)

const rows = []
rows.push(['document', `${operations} operations; JSON ${mb(jsonPath)}, YAML edition ${mb(yamlPath)}`])
rows.push(['JSON.parse (Node)', fmt(median(() => JSON.parse(jsonText)).ms)])
rows.push(['js-yaml load, YAML edition (Node)', fmt(median(() => jsYaml.load(yamlText)).ms)])
const llmText = readFileSync(llmPath, 'utf8')
rows.push([`js-yaml load, LLM API YAML ${mb(llmPath)} (Node)`, fmt(median(() => jsYaml.load(llmText)).ms)])
rows.push(['yaml parse, YAML edition (Node)', fmt(median(() => yamlLib.parse(yamlText, { maxAliasCount: 100 })).ms)])
const fromJson = median(() => convertOpenApiSpec(jsonText))
const fromYaml = median(() => convertOpenApiSpec(yamlText))
const count = (r) => r.collections.reduce((n, c) => n + c.requests.length, 0)
rows.push(['convertOpenApiSpec, JSON (Node)', `${fmt(fromJson.ms)} -> ${count(fromJson.result)} requests in ${fromJson.result.collections.length} collections, ${fromJson.result.errors.length} warnings`])
rows.push(['convertOpenApiSpec, YAML (Node)', `${fmt(fromYaml.ms)} -> ${count(fromYaml.result)} requests`])
const fromLlm = median(() => convertOpenApiSpec(llmText))
rows.push(['convertOpenApiSpec, LLM API YAML (Node)', `${fmt(fromLlm.ms)} -> ${count(fromLlm.result)} requests`])
const bodies = fromJson.result.collections.flatMap((c) => c.requests.map((r) => r.body.length))
rows.push(['largest generated body', `${(Math.max(...bodies) / 1024).toFixed(0)} KiB`])

const levels = ['a0: &a0 ["lol","lol","lol","lol","lol","lol","lol","lol","lol","lol"]']
for (let i = 1; i <= 9; i++) levels.push(`a${i}: &a${i} [${Array(10).fill(`*a${i - 1}`).join(',')}]`)
const bomb = `openapi: 3.0.0\npaths: {}\nbomb:\n${levels.map((l) => `  ${l}`).join('\n')}\n`
const refused = median(() => convertOpenApiSpec(bomb))
rows.push(['nested aliases (10^9 nodes written out): refused in', `${fmt(refused.ms)}: ${refused.result.errors[0]}`])

const width = Math.max(...rows.map(([k]) => k.length))
for (const [k, v] of rows) console.log(`${k.padEnd(width)}  ${v}`)
