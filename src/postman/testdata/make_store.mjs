// Writes a desktop-application store with the real browser engine: Debian's
// own Chromium, headless, opens a page at the desktop application's web
// origin (answered here, never fetched) and writes collections, folders,
// loose requests and environments into IndexedDB, then updates some of
// them twice and deletes others. Some collections are large enough that
// the engine compresses their values, and some too large and too random
// for that, which the engine moves to blob files. The page also writes
// many throw-away records and clears them again, so that the engine
// flushes its log to tables and compacts them.
//
//   node make_store.mjs OUT [--records N] [--seed S] [--keep-obsolete]
//                           [--collections N] [--environments N] [--requests N] [--folders N]
//
// N records are half collections, a fifth environments, a fifth loose
// requests and a tenth folders, unless a kind's own count is given.
//
// OUT receives `home/` (a home folder holding the store where the
// extraction looks for it) and `manifest.json`: every record the store
// holds now, by kind, with the name it carries, and every name a record
// carried before it was updated or deleted. With --keep-obsolete, table
// files that the engine deleted after the first round are put back, as an
// interrupted compaction leaves them.
//
// Needs playwright-core (ui/node_modules) and /usr/bin/chromium (or
// CHROMIUM). Prints what it wrote.
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const require = createRequire(join(here, '..', '..', '..', 'ui', 'package.json'))
const { chromium } = require('playwright-core')

const ORIGIN = 'https://desktop.postman.com'
const STORE = 'https_desktop.postman.com_0.indexeddb.leveldb'
const BLOBS = 'https_desktop.postman.com_0.indexeddb.blob'

const args = process.argv.slice(2)
const out = args[0]
if (!out) {
  console.error('usage: node make_store.mjs OUT [--records N] [--seed S] [--keep-obsolete]')
  process.exit(2)
}
const option = (name, fallback) => {
  const i = args.indexOf(name)
  return i > 0 ? Number(args[i + 1]) : fallback
}
const records = option('--records', 300)
const seed = option('--seed', 7)
const keepObsolete = args.includes('--keep-obsolete')
const counts = Object.fromEntries(
  ['collection', 'environment', 'request', 'folder'].map((k) => [k, option(`--${k}s`, undefined)]).filter(([, v]) => v !== undefined),
)

// Runs in the page: every write goes through IndexedDB, and the answer is
// what the page holds at the end, read back from the engine.
async function writeInPage({ records, seed, counts }) {
  let state = seed >>> 0 || 1
  const rand = () => {
    state ^= state << 13
    state >>>= 0
    state ^= state >>> 17
    state ^= state << 5
    state >>>= 0
    return state / 4294967296
  }
  const pick = (n) => Math.floor(rand() * n)
  const word = () => ['users', 'orders', 'billing', 'Café', 'Заказы', 'レポート', 'search', 'auth'][pick(8)]
  const noise = (n) => {
    // Text the engine cannot compress much: random letters and digits.
    const chars = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'
    let s = ''
    for (let i = 0; i < n; i++) s += chars[pick(chars.length)]
    return s
  }
  const open = (name, upgrade) =>
    new Promise((res, rej) => {
      const r = indexedDB.open(name, 1)
      r.onupgradeneeded = () => upgrade(r.result)
      r.onsuccess = () => res(r.result)
      r.onerror = () => rej(r.error)
    })
  const db = await open('postman-app', (d) => {
    d.createObjectStore('collection')
    d.createObjectStore('environment', { keyPath: 'id' })
    const requests = d.createObjectStore('request', { keyPath: 'id' })
    requests.createIndex('collection', 'collection')
    d.createObjectStore('folder', { keyPath: 'id' })
    d.createObjectStore('scratch')
  })
  const settings = await open('postman-settings', (d) => d.createObjectStore('kv'))
  const run = (database, store, work) =>
    new Promise((res, rej) => {
      const tx = database.transaction(store, 'readwrite')
      work(tx.objectStore(store))
      tx.oncomplete = () => res()
      tx.onerror = () => rej(tx.error)
      tx.onabort = () => rej(tx.error)
    })

  // Sizes: most collections are small; some hold large bodies (compressed
  // by the engine), a few hold random text (too large to keep inline).
  const collectionDoc = (id, name, revision) => {
    // The first three have a size of their own in every store: large enough
    // to be compressed, beyond the length older readers carved, and too
    // large and random to stay inline.
    const roll = id === 'c0' ? 0.95 : id === 'c1' ? 0.99 : id === 'c2' ? 0.93 : rand()
    const count = roll < 0.9 ? 1 + pick(12) : roll < 0.985 ? 80 + pick(120) : id === 'c1' ? 9 : 20 + pick(20)
    const randomBody = roll >= 0.985
    const item = []
    for (let i = 0; i < count; i++) {
      const body = randomBody ? noise(6000 + pick(4000)) : `{"id":${i},"q":"{not} \\"a\\" brace"}`
      item.push({
        name: `${name} request ${i}`,
        request: {
          method: ['GET', 'POST', 'PUT', 'DELETE'][pick(4)],
          url: `https://api.example.com/${word()}/${i}?r=${revision}`,
          header: [{ key: 'Accept', value: 'application/json' }],
          body: { mode: 'raw', raw: body, options: { raw: { language: 'json' } } },
        },
      })
    }
    if (rand() < 0.2) item.push({ name: `${name} folder`, item: [{ name: `${name} nested`, request: { method: 'GET', url: 'https://api.example.com/n' } }] })
    return { info: { name, _postman_id: id, schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' }, item }
  }
  // The three forms the application's records take: JSON text, an object
  // holding JSON text, the object itself.
  const collectionValue = (id, doc) => {
    const form = pick(3)
    if (form === 0) return JSON.stringify(doc)
    if (form === 1) return { id, owner: 'u1', data: JSON.stringify(doc), updatedAt: Date.now() }
    return doc
  }
  const environmentValue = (id, name) => ({
    id,
    name,
    values: Array.from({ length: 1 + pick(6) }, (_, i) => ({ key: `var${i}`, value: `${name}-${i}`, enabled: rand() < 0.8 })),
  })
  const requestValue = (id, name) => ({
    id,
    name,
    url: `https://api.example.com/loose/${id}`,
    method: 'GET',
    collection: `c${pick(50)}`,
    headers: [{ key: 'X-Id', value: id }],
  })
  const folderValue = (id, name) => ({ id, name, item: [], description: `folder ${id}` })

  const current = { collection: new Map(), environment: new Map(), request: new Map(), folder: new Map() }
  const earlier = []
  const names = { collection: 'Collection', environment: 'Environment', request: 'Request', folder: 'Folder' }
  const value = (kind, id, name, revision) =>
    kind === 'collection' ? collectionValue(id, collectionDoc(id, name, revision))
    : kind === 'environment' ? environmentValue(id, name)
    : kind === 'request' ? requestValue(id, name)
    : folderValue(id, name)
  const put = async (kind, ids, revision) => {
    // A few records per transaction, as an application saves them.
    for (let i = 0; i < ids.length; i += 25) {
      await run(db, kind, (s) => {
        for (const id of ids.slice(i, i + 25)) {
          const name = `${names[kind]} ${id} r${revision}`
          const old = current[kind].get(id)
          if (old) earlier.push({ kind, name: old })
          current[kind].set(id, name)
          const v = value(kind, id, name, revision)
          if (kind === 'collection') s.put(v, id)
          else s.put(v)
        }
      })
    }
  }
  const remove = async (kind, ids) => {
    await run(db, kind, (s) => {
      for (const id of ids) {
        earlier.push({ kind, name: current[kind].get(id) })
        current[kind].delete(id)
        s.delete(id)
      }
    })
  }
  const share = { collection: 0.5, environment: 0.2, request: 0.2, folder: 0.1 }
  const ids = {}
  for (const kind of Object.keys(share)) {
    ids[kind] = Array.from({ length: counts[kind] ?? Math.max(2, Math.round(records * share[kind])) }, (_, i) => `${kind[0]}${i}`)
  }
  const some = (list, fraction) => list.filter(() => rand() < fraction)

  for (const kind of Object.keys(share)) await put(kind, ids[kind], 1)
  await run(settings, 'kv', (s) => s.put({ theme: 'dark', lastWorkspace: 'w1' }, 'prefs'))
  // Throw-away writes, cleared again: the log fills and is flushed to tables.
  const churn = async (count) => {
    for (let i = 0; i < count; i += 50) {
      await run(db, 'scratch', (s) => {
        for (let k = i; k < Math.min(count, i + 50); k++) s.put({ k, pad: `${k} `.repeat(4000) }, k)
      })
    }
    await run(db, 'scratch', (s) => s.clear())
  }
  await churn(400)
  // The node side copies the tables as they stand now.
  if (typeof window.snapshotTables === 'function') await window.snapshotTables()
  for (const kind of Object.keys(share)) await put(kind, some(ids[kind], 0.3), 2)
  await churn(1200)
  for (const kind of Object.keys(share)) await put(kind, some(ids[kind], 0.2), 3)
  for (const kind of Object.keys(share)) await remove(kind, some([...current[kind].keys()], 0.1))

  // What the engine holds now, read back: the manifest is checked against
  // it, so that it never claims a record the engine does not have.
  const readBack = (kind) =>
    new Promise((res, rej) => {
      const r = db.transaction(kind).objectStore(kind).getAllKeys()
      r.onsuccess = () => res(r.result.map(String))
      r.onerror = () => rej(r.error)
    })
  for (const kind of Object.keys(current)) {
    const keys = (await readBack(kind)).sort()
    const mine = [...current[kind].keys()].sort()
    if (JSON.stringify(keys) !== JSON.stringify(mine)) throw new Error(`${kind}: the engine holds ${keys.length} keys, the page wrote ${mine.length}`)
  }
  db.close()
  settings.close()
  const manifest = {}
  for (const kind of Object.keys(current)) manifest[kind] = [...current[kind].values()].sort()
  return { current: manifest, earlier }
}

const profile = mkdtempSync(join(tmpdir(), 'tavelin-store-'))
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
})
try {
  await context.route(`${ORIGIN}/**`, (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>store</title>' }))
  const page = await context.newPage()
  await page.goto(`${ORIGIN}/`)
  const indexed = join(profile, 'Default', 'IndexedDB')
  // The table files after the first round, to put back those the engine
  // deletes later on.
  const early = keepObsolete ? mkdtempSync(join(tmpdir(), 'tavelin-early-')) : null
  if (early) {
    await page.exposeFunction('snapshotTables', async () => {
      // Compactions run after the writes: wait for the table set to settle.
      const store = join(indexed, STORE)
      let last = ''
      for (let i = 0; i < 50; i++) {
        await new Promise((r) => setTimeout(r, 100))
        const now = readdirSync(store).filter((n) => n.endsWith('.ldb')).join(' ')
        if (now === last) break
        last = now
      }
      for (const t of readdirSync(store).filter((n) => n.endsWith('.ldb'))) cpSync(join(store, t), join(early, t))
    })
  }
  const writing = page.evaluate(writeInPage, { records, seed, counts })
  const result = await writing
  await page.close()
  await context.close()

  const target = join(resolve(out), 'home', '.config', 'Postman', 'Partitions', 'persist:userPartition', 'IndexedDB')
  rmSync(join(resolve(out), 'home'), { recursive: true, force: true })
  mkdirSync(target, { recursive: true })
  cpSync(join(indexed, STORE), join(target, STORE), { recursive: true, filter: (src) => !src.endsWith('/LOCK') && !src.endsWith('/LOG') && !src.endsWith('/LOG.old') })
  if (existsSync(join(indexed, BLOBS))) cpSync(join(indexed, BLOBS), join(target, BLOBS), { recursive: true })
  let putBack = 0
  if (early) {
    const now = new Set(readdirSync(join(target, STORE)))
    for (const t of readdirSync(early)) {
      if (now.has(t)) continue
      cpSync(join(early, t), join(target, STORE, t))
      putBack++
    }
    rmSync(early, { recursive: true, force: true })
  }
  const manifest = { records, seed, counts, current: result.current, earlier: result.earlier, obsoleteTables: putBack }
  writeFileSync(join(resolve(out), 'manifest.json'), JSON.stringify(manifest, null, 1) + '\n')
  const files = readdirSync(join(target, STORE))
  const blobs = existsSync(join(target, BLOBS))
  const held = Object.fromEntries(Object.entries(result.current).map(([k, v]) => [k, v.length]))
  console.log(`store: ${files.join(' ')}${blobs ? ' + blob files' : ''}; current ${JSON.stringify(held)}; earlier ${result.earlier.length}; obsolete tables put back ${putBack}`)
} finally {
  rmSync(profile, { recursive: true, force: true })
}
