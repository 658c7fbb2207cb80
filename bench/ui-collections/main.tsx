// The sidebar alone, over a generated workspace, with the measurements the
// benchmark script calls through `window.bench`.
import { flushSync } from 'react-dom'
import { createRoot, type Root } from 'react-dom/client'
import './styles.css'
import { TooltipProvider } from '../../ui/shell/components/ui'
import type { Collection, SavedRequest } from '../../ui/shell/data/types'
import { Sidebar } from '../../ui/collections/Sidebar'
import { buildCollectionTree } from '../../ui/collections/tree'
import { COLLECTION_DRAG_TYPE } from '../../ui/collections/sidebar/drop'

/** `roots` top-level collections with `childrenPer` sub-collections each, `requestsPer` requests in every collection. */
function workspace(roots: number, childrenPer: number, requestsPer: number) {
  const collections: Collection[] = []
  const requests: SavedRequest[] = []
  let order = 0
  const add = (name: string, parentId: string | null) => {
    const c: Collection = { id: `c${collections.length}`, workspaceId: 'w', name, parentId, headers: '[]', auth: '{}', variables: '[]', sortOrder: order++, createdAt: order, updatedAt: order }
    collections.push(c)
    for (let k = 0; k < requestsPer; k++) {
      requests.push({ id: `r${requests.length}`, collectionId: c.id, workspaceId: 'w', name: `${name} request ${k}`, method: ['GET', 'POST', 'PUT', 'DELETE'][k % 4], url: 'https://api.example/x', headers: '[{"key":"Accept","value":"*/*","enabled":true}]', params: '[]', body: '', bodyType: 'none', auth: '{}', preScript: '', sortOrder: order++, createdAt: order, updatedAt: order })
    }
    return c
  }
  for (let i = 0; i < roots; i++) {
    const root = add(`Folder ${i}`, null)
    for (let j = 0; j < childrenPer; j++) add(`Folder ${i}.${j}`, root.id)
  }
  return { collections, requests }
}

const data = workspace(50, 9, 10)
const noop = () => {}
let root: Root | null = null
const column = document.getElementById('column')!

function mount(tree = buildCollectionTree(data.collections, data.requests)) {
  root?.unmount()
  root = createRoot(column)
  flushSync(() =>
    root!.render(
      <TooltipProvider>
        <Sidebar
          collections={tree}
          activeRequestId=""
          activeCollectionId={null}
          sessions={[]}
          onSelectRequest={noop}
          onSelectCollection={noop}
          onAddCollection={noop}
          onAddRequest={noop}
          onDeleteRequest={noop}
          onRenameRequest={noop}
          onDuplicateRequest={noop}
          onRenameCollection={noop}
          onMoveCollection={noop}
          onDeleteCollection={noop}
          onImportCollection={noop}
          onSaveSession={noop}
        />
      </TooltipProvider>,
    ),
  )
}

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame((t) => resolve(t)))
const layout = () => void column.getBoundingClientRect().height
const viewport = () => column.querySelector<HTMLElement>('[data-radix-scroll-area-viewport]')!

const bench = {
  counts: () => ({ collections: data.collections.length, requests: data.requests.length }),

  /** Building the tree from the records, as the frame does after every change. */
  treeBuild() {
    const t0 = performance.now()
    buildCollectionTree(data.collections, data.requests)
    return performance.now() - t0
  },

  /** Mount of the sidebar: render, commit and layout; then the wait for the next frame. */
  async render() {
    await nextFrame()
    const tree = buildCollectionTree(data.collections, data.requests)
    const t0 = performance.now()
    mount(tree)
    layout()
    const work = performance.now() - t0
    await nextFrame()
    return { work, toFrame: performance.now() - t0, rows: Number(column.querySelector('[data-testid="collection-tree"]')!.getAttribute('data-row-count')), drawn: column.querySelectorAll('[role="treeitem"]').length }
  },

  /** One click on a chevron: the click's handling, render, commit and layout. */
  async toggle(index: number) {
    await nextFrame()
    const chevron = column.querySelectorAll<HTMLElement>('[data-testid="collection-toggle"]')[index]
    const t0 = performance.now()
    chevron.click()
    layout()
    const work = performance.now() - t0
    await nextFrame()
    return { work, toFrame: performance.now() - t0 }
  },

  /**
   * A drag of a collection over the tree for `frames` frames: every frame the
   * pointer moves 9 px down the rows (one quarter zone after another) and the
   * list scrolls by 6 px, so rows keep mounting and drop zones keep changing.
   */
  async drag(frames: number) {
    mount()
    const vp = viewport()
    const source = column.querySelector<HTMLElement>('[data-testid="collection-row"]')!
    const transfer = new DataTransfer()
    transfer.setData(COLLECTION_DRAG_TYPE, 'c1')
    source.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: transfer }))
    const box = vp.getBoundingClientRect()
    const work: number[] = []
    const stamps: number[] = []
    let y = box.top + 4
    for (let f = 0; f < frames; f++) {
      stamps.push(await nextFrame())
      const t0 = performance.now()
      vp.scrollTop += 6
      y += 9
      if (y > box.bottom - 4) y = box.top + 4
      const target = document.elementFromPoint(box.left + 60, y)
      target?.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, clientX: box.left + 60, clientY: y, dataTransfer: transfer }))
      layout()
      work.push(performance.now() - t0)
    }
    stamps.push(await nextFrame())
    const intervals = stamps.slice(1).map((t, i) => t - stamps[i])
    return { work, intervals, elapsed: stamps[stamps.length - 1] - stamps[0] }
  },
}

Object.assign(window, { bench })
document.body.dataset.ready = 'true'
