// Prints the gzip size of the scripts the entry page loads up front (main,
// library, crash report) against the 450 KB budget, and of every embedded
// file. Needs a build: `npm --prefix ui run build`.
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { gzipSync } from 'node:zlib'

const assets = fileURLToPath(new URL('../ui/dist/assets', import.meta.url))
const BUDGET_KB = 450
const kb = (n) => (n / 1024).toFixed(1)

const rows = readdirSync(assets).map((name) => {
  const bytes = readFileSync(join(assets, name))
  return { name, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length }
})
for (const r of rows) console.log(`${r.name.padEnd(34)} ${kb(r.raw).padStart(8)} KB raw ${kb(r.gzip).padStart(8)} KB gzip`)
const counted = rows.filter((r) => /^(index|library|crash-report)-.{8}\.js$/.test(r.name))
const total = counted.reduce((s, r) => s + r.gzip, 0)
console.log(`main + library + crash report: ${kb(total)} KB gzip (budget ${BUDGET_KB} KB)`)
