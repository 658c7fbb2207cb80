// Fails unless ui/dist holds exactly the files the desktop shell embeds: the
// entry page and, under assets/, the six scripts, the response-body and import workers,
// the script sandbox's worker, the style sheet and the 32 × 32 logo, each
// named base-hash.ext, with an entry page that carries no inline script or
// style element; and, under injected/, the page transport, its relay and the close flush,
// which the shell places into the page itself.
//
// Usage: node scripts/check-dist.mjs [dist-folder]
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'

const dist = process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'dist')
const HASH = '[A-Za-z0-9_-]{8}'
const EXPECTED = [
  ['main script', new RegExp(`^assets/index-${HASH}\\.js$`)],
  ['library script', new RegExp(`^assets/library-${HASH}\\.js$`)],
  ['icon-set script', new RegExp(`^assets/icons-${HASH}\\.js$`)],
  ['shell page-API script', new RegExp(`^assets/bridge-${HASH}\\.js$`)],
  ['crash-report script', new RegExp(`^assets/crash-report-${HASH}\\.js$`)],
  ['command-transport script', new RegExp(`^assets/IpcTransport-${HASH}\\.js$`)],
  ['response-body worker', new RegExp(`^assets/body\\.worker-${HASH}\\.js$`)],
  ['import worker', new RegExp(`^assets/import\\.worker-${HASH}\\.js$`)],
  // Served with a policy of its own that allows run-time compilation.
  ['script sandbox worker', new RegExp(`^assets/sandbox-worker-${HASH}\\.js$`)],
  ['style sheet', new RegExp(`^assets/index-${HASH}\\.css$`)],
  ['logo', new RegExp(`^assets/32x32-${HASH}\\.png$`)],
  ['page transport', /^injected\/page-transport\.js$/],
  ['bridge relay', /^injected\/relay\.js$/],
  ['close flush', /^injected\/close-flush\.js$/],
]

function listFiles(dir) {
  const out = []
  for (const name of readdirSync(dir)) {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) out.push(...listFiles(path))
    else out.push(relative(dist, path).split('\\').join('/'))
  }
  return out
}

/** Returns the list of problems found; empty when the folder is right. */
export function checkDist(root) {
  const problems = []
  let files
  try {
    files = listFiles(root)
  } catch (err) {
    return [`cannot read ${root}: ${err.message}`]
  }
  const found = {}
  for (const file of files) {
    if (file === 'index.html') continue
    const role = EXPECTED.find(([, re]) => re.test(file))
    if (!role) problems.push(`unexpected file: ${file}`)
    else if (found[role[0]]) problems.push(`two files for the ${role[0]}: ${found[role[0]]}, ${file}`)
    else found[role[0]] = file
  }
  for (const [role] of EXPECTED) if (!found[role]) problems.push(`missing the ${role}`)
  if (!files.includes('index.html')) {
    problems.push('missing index.html')
    return problems
  }
  // The entry page and one file per role.
  const expectedCount = EXPECTED.length + 1
  if (files.length !== expectedCount) problems.push(`expected ${expectedCount} files, found ${files.length}`)

  const html = readFileSync(join(root, 'index.html'), 'utf8')
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    if (!/\bsrc=/.test(m[1]) || m[2].trim() !== '') problems.push('index.html has an inline script')
  }
  if (/<style\b/i.test(html)) problems.push('index.html has a style element')
  if (/\son[a-z]+\s*=/i.test(html)) problems.push('index.html has an inline event handler')

  const order = [
    /^<!doctype html>/i,
    /<html lang="en" class="dark">/,
    /<meta charset="UTF-8"/,
    /<meta name="viewport" content="width=device-width, initial-scale=1\.0"/,
    new RegExp(`<link rel="icon" type="image/png" href="/assets/32x32-${HASH}\\.png"`),
    /<title>Tavelin<\/title>/,
    new RegExp(`<script type="module" crossorigin src="/assets/index-${HASH}\\.js"></script>`),
    new RegExp(`<link rel="modulepreload" crossorigin href="/assets/library-${HASH}\\.js">`),
    new RegExp(`<link rel="modulepreload" crossorigin href="/assets/icons-${HASH}\\.js">`),
    new RegExp(`<link rel="modulepreload" crossorigin href="/assets/bridge-${HASH}\\.js">`),
    new RegExp(`<link rel="modulepreload" crossorigin href="/assets/crash-report-${HASH}\\.js">`),
    new RegExp(`<link rel="stylesheet" crossorigin href="/assets/index-${HASH}\\.css">`),
    /<body class="bg-background text-foreground">\s*<div id="root"><\/div>\s*<\/body>/,
  ]
  let at = 0
  for (const re of order) {
    const m = re.exec(html.slice(at))
    if (!m) {
      problems.push(`index.html: expected ${re} after position ${at}`)
      break
    }
    at += m.index + m[0].length
  }
  const preloads = html.match(/rel="modulepreload"/g)?.length ?? 0
  if (preloads !== 4) problems.push(`index.html has ${preloads} module preloads, expected 4`)

  if (found.logo) {
    const png = readFileSync(join(root, found.logo)).subarray(0, 26)
    const ok = png.subarray(1, 4).toString('ascii') === 'PNG' && png.readUInt32BE(16) === 32 && png.readUInt32BE(20) === 32 && png[25] === 6
    if (!ok) problems.push('the logo is not a 32 × 32 RGBA PNG')
  }
  return problems
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const problems = checkDist(dist)
  if (problems.length > 0) {
    for (const p of problems) console.error(`check-dist: ${p}`)
    process.exit(1)
  }
  console.log(`check-dist: ${dist} holds the ${EXPECTED.length + 1} embedded files`)
}
