// Times the response viewer's row layout alone (what the body worker runs):
// opening a body of about 50 MB, laying out its tree, its indented text and
// its raw text at a view width, laying them out again at another width (a
// resize), and answering the rows of one screen. Once for a body of ASCII
// text and once for one whose strings are East Asian text and emoji.
// Prints median and spread; asserts nothing.
//
//   node bench/ui-body-layout.mjs      (after npm ci in ui/)
import { createRequire } from 'node:module'
import { fileURLToPath } from 'node:url'

const uiRoot = fileURLToPath(new URL('../ui/', import.meta.url))
const require = createRequire(`${uiRoot}package.json`)
const { createServer } = await import(require.resolve('vite'))
const { pick } = await import('./smoke.mjs')

function makeBody(mb, word, bio) {
  const items = []
  let size = 0
  for (let i = 0; size < mb * 1048576; i++) {
    const item = { id: i, name: `${word} ${i}`, active: i % 2 === 0, score: i * 1.5, tags: ['alpha', 'beta'], address: { street: `${word} street ${i}`, zip: String(10000 + i) }, bio }
    size += JSON.stringify(item).length + 1
    items.push(item)
  }
  return JSON.stringify({ count: items.length, items })
}

const server = await createServer({ root: uiRoot, logLevel: 'error', server: { middlewareMode: true, hmr: false } })
try {
  const { BodyCore } = await server.ssrLoadModule('/workbench/response/body-core.ts')
  // A 1,100 px view of 7.2 px characters, then the same view made narrower.
  const COLS = 150
  const NARROWER = 97
  const SCREEN = 60
  const ms = (x) => `${x.toFixed(0)} ms`
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
  const time = (f) => {
    const t0 = performance.now()
    f()
    return performance.now() - t0
  }
  const bodies = [
    ['ASCII', makeBody(pick(50, 1), 'user', 'lorem ipsum dolor sit amet consectetur '.repeat(10))],
    ['East Asian and emoji', makeBody(pick(50, 1), '用户', '東京都の天気は晴れ😀🎉 '.repeat(16))],
  ]
  for (const [label, body] of bodies) {
    console.log(`-- ${(body.length / 1048576).toFixed(1)} MB JSON, ${label}`)
    let core
    const open = time(() => (core = new BodyCore(body)))
    const figures = { tree: [], display: [], raw: [], resize: [], slice: [] }
    for (let round = 0; round < pick(3, 1); round++) {
      let treeRows = 0
      figures.tree.push(time(() => (treeRows = core.treeLayout(COLS))))
      let textRows = 0
      figures.display.push(time(() => (textRows = core.textLayout('display', COLS))))
      figures.raw.push(time(() => core.textLayout('raw', COLS)))
      figures.resize.push(time(() => {
        core.treeLayout(NARROWER)
        core.textLayout('display', NARROWER)
        core.textLayout('raw', NARROWER)
      }))
      const at = (k) => Math.floor(((k * 7919) % 1000) / 1000 * textRows)
      figures.slice.push(time(() => {
        for (let k = 0; k < 100; k++) {
          core.treeSlice(at(k), at(k) + SCREEN)
          core.textSlice('display', at(k), at(k) + SCREEN)
          core.textSlice('raw', at(k), at(k) + SCREEN)
        }
      }) / 100)
      if (round === 0) console.log(`   ${treeRows} tree rows, ${textRows} text rows at ${COLS} columns`)
    }
    console.log(`   open (parse, tree lines):             ${ms(open)}`)
    console.log(`   tree layout:                          median ${ms(median(figures.tree))} (first ${ms(figures.tree[0])})`)
    console.log(`   indented text layout:                 median ${ms(median(figures.display))} (first ${ms(figures.display[0])})`)
    console.log(`   raw text layout:                      median ${ms(median(figures.raw))} (first ${ms(figures.raw[0])})`)
    console.log(`   all three again at another width:     median ${ms(median(figures.resize))}`)
    console.log(`   one screen of each view:              median ${median(figures.slice).toFixed(2)} ms`)
  }
} finally {
  await server.close()
}
