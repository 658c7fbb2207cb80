// The frames in which an import's collections join the lists, in Node:
// 14,708 collections (a root per hundred, the rest under them, as in the
// desktop store's benchmark) set at once, the frame's tree build and the
// sidebar's rows (the baseline), beside the same collections joining in
// slices of 2,000, then 4,000 (the import's slices on short frames), each slice's tree built from the
// last one. Prints per way the longest frame's work, median over rounds;
// component figures only: the whole path is bench/desktop_page.sh.
import { createRequire } from 'node:module'
import { fileURLToPath } from 'node:url'

const uiRoot = fileURLToPath(new URL('../ui/', import.meta.url))
const require = createRequire(`${uiRoot}package.json`)
const { createServer } = await import(require.resolve('vite'))
const { pick } = await import('./smoke.mjs')

const COLLECTIONS = pick(14708, 3000)
const SLICES = [2000, 4000]
const ROUNDS = Number(process.env.ROUNDS ?? pick(9, 1))

const server = await createServer({ root: uiRoot, logLevel: 'error', server: { middlewareMode: true, hmr: false } })
try {
  const { collectionTreeBuilder } = await server.ssrLoadModule('/collections/tree.ts')
  const { visibleRows } = await server.ssrLoadModule('/collections/sidebar/rows.ts')
  const made = (round) =>
    Array.from({ length: COLLECTIONS }, (_, i) => ({
      id: `r${round}-c${i}`, workspaceId: 'w', name: `Collection ${i}`, parentId: i % 100 === 0 ? null : `r${round}-c${i - (i % 100)}`,
      headers: '[]', auth: '{}', variables: '[]', sortOrder: i, createdAt: 5, updatedAt: 5,
    }))
  const expanded = new Set()
  // The requests held meanwhile: one list, as the store keeps it.
  const requests = []
  const frame = (treeOf, collections) => {
    const t0 = performance.now()
    visibleRows(treeOf(collections, requests), expanded)
    return performance.now() - t0
  }
  const once = [], sliced = [], total = []
  for (let round = 0; round < ROUNDS; round++) {
    const all = made(round)
    // Both ways start from the lists held before the import: empty.
    const a = collectionTreeBuilder()
    frame(a, [])
    once.push(frame(a, all))
    const b = collectionTreeBuilder()
    let list = []
    frame(b, list)
    let longest = 0, sum = 0
    for (let i = 0, s = 0; i < all.length; i += SLICES[Math.min(s, SLICES.length - 1)], s++) {
      list = list.concat(all.slice(i, i + SLICES[Math.min(s, SLICES.length - 1)]))
      const took = frame(b, list)
      longest = Math.max(longest, took)
      sum += took
    }
    sliced.push(longest)
    total.push(sum)
  }
  const median = (l) => [...l].sort((x, y) => x - y)[Math.floor(l.length / 2)].toFixed(1)
  const all = (l) => l.map((t) => t.toFixed(0)).join(' ')
  console.log(`${COLLECTIONS} collections joining the lists: tree built and sidebar rows listed in the frame`)
  console.log(`  at once (baseline):          median ${median(once)} ms   rounds ${all(once)}`)
  console.log(`  in slices, longest slice:    median ${median(sliced)} ms   rounds ${all(sliced)}`)
  console.log(`  in slices, all slices:       median ${median(total)} ms   rounds ${all(total)}`)
} finally {
  await server.close()
}
