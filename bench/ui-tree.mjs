// Times building the collection tree from 200 collections and 5,000
// requests (the frame rebuilds it only when records change). Prints median
// and spread over repeated builds.
import { createRequire } from 'node:module'
import { fileURLToPath } from 'node:url'

const uiRoot = fileURLToPath(new URL('../ui/', import.meta.url))
const require = createRequire(`${uiRoot}package.json`)
const { createServer } = await import(require.resolve('vite'))
const { pick } = await import('./smoke.mjs')

const server = await createServer({ root: uiRoot, logLevel: 'error', server: { middlewareMode: true, hmr: false } })
try {
  const { buildCollectionTree } = await server.ssrLoadModule('/collections/tree.ts')
  const collections = []
  for (let i = 0; i < 200; i++) {
    collections.push({
      id: `c${i}`, workspaceId: 'w', name: `Collection ${i}`, parentId: i < 20 ? null : `c${i % 20}`,
      headers: '[]', auth: '{}', variables: '[]', sortOrder: i, createdAt: i, updatedAt: i,
    })
  }
  const headers = JSON.stringify([{ key: 'Accept', value: 'application/json', enabled: true }])
  const requests = []
  for (let i = 0; i < 5000; i++) {
    requests.push({
      id: `r${i}`, collectionId: `c${i % 200}`, workspaceId: 'w', name: `Request ${i}`, method: 'GET', url: `https://api.test/items/${i}`,
      headers, params: '[]', body: '', bodyType: 'none', auth: '{}', preScript: '', sortOrder: i, createdAt: i, updatedAt: i,
    })
  }
  for (let i = 0; i < 5; i++) buildCollectionTree(collections, requests)
  const times = []
  for (let i = 0; i < pick(30, 3); i++) {
    const t0 = performance.now()
    buildCollectionTree(collections, requests)
    times.push(performance.now() - t0)
  }
  times.sort((a, b) => a - b)
  const at = (q) => times[Math.floor(q * (times.length - 1))].toFixed(2)
  console.log(`collection tree, 200 collections / 5,000 requests: median ${at(0.5)} ms, min ${at(0)} ms, p90 ${at(0.9)} ms (target < 20 ms)`)
} finally {
  await server.close()
}
