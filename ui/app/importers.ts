// Turns converted collections and environments into records. The records
// are stored as one batch (`storeImport`); the new rows then join the
// active workspace's lists as the store's answer describes them (or, when
// it does not, the lists are read once). Listing a thousand requests again
// would hold the window's frames while the answer arrives. The final state
// is what listing after every step would give: the new collections
// expanded and the newest request selected.
// The new collections are expanded a few at a time, as many steps in a
// frame as its share of time allows, so that a large import takes no long
// task and no frame per step. A failed batch
// stores nothing and the import rejects with the store's message (the frame
// shows "Import stopped: {message}").
import type { ImportedCollection, ImportedEnvironment } from '../shell/lib/collection-types'
import { storeImport, type ImportOutcome, type StoredRows } from '../collections/import/store-import'
import { dataApi } from '../shell/data/api'
import { removeStorage, STORAGE_KEYS, writeStorage } from '../shell/lib/storage'
import { useDataStore } from '../shell/stores/data-store'
import { scheduleSync } from '../shell/stores/schedule-sync'
import { useTabStore } from '../shell/stores/tab-store'
import { nextFrame } from '../shell/lib/frames'

const data = () => useDataStore.getState()

type Environments = ImportedEnvironment | ImportedEnvironment[] | null

/** Stores collections and environments in the active workspace, then lists once. */
export async function importIntoActiveWorkspace(collections: ImportedCollection[], environment: Environments): Promise<void> {
  const ws = data().activeWorkspaceId
  if (!ws) return
  await joinOutcome(ws, await storeImport(dataApi(), ws, collections, environment))
}

/** The new rows of a stored batch join the lists of `ws`; rejects with the store's message when the batch failed. */
async function joinOutcome(ws: string, outcome: ImportOutcome): Promise<void> {
  const s = data()
  const held = outcome.stored !== null && s.activeWorkspaceId === ws
  await Promise.all([
    held ? addStoredRows(ws, outcome.stored!) : null,
    !held && outcome.collectionIds.length > 0 ? s.refreshCollections() : null,
    !held && outcome.requestIds.length > 0 ? s.refreshRequests() : null,
    outcome.environmentId !== null ? s.refreshEnvironments() : null,
  ])
  if (data().activeWorkspaceId === ws && outcome.collectionIds.length > 0) await expandInSteps(ws, outcome.collectionIds, outcome.requestIds.at(-1))
  if (outcome.collectionIds.length > 0) scheduleSync()
  // Rejects with plain text, as the data client does.
  if (outcome.error !== null) throw outcome.error
}

/**
 * Appends the new rows to the lists: they sort after every row there, as
 * their orders are above the workspace's largest. The collections join
 * first, then their requests, each a slice at a time, a frame each, so that
 * drawing the new rows and counting them take no long task: hundreds of
 * thousands of requests set at once held the window for more than a second,
 * and fifteen thousand collections for a few hundred milliseconds. A row
 * already listed (a listing that ran meanwhile saw it) is not added twice.
 */
async function addStoredRows(ws: string, stored: StoredRows): Promise<void> {
  const joined = await joinInSlices(ws, stored.collections, COLLECTION_SLICES, () => data().collections, (collections) => useDataStore.setState({ collections }))
  if (!joined || stored.requests.length === 0) return
  if (stored.collections.length > 0) await nextFrame()
  await joinInSlices(ws, stored.requests, REQUEST_SLICES, () => data().requests, (requests) => useDataStore.setState({ requests }))
}

/**
 * Appends `rows` to the list `read` answers, a slice of `sizes` per frame,
 * with `write`. False when the user switched workspaces on the way (the rest
 * is left out).
 */
async function joinInSlices<T extends { id: string }>(
  ws: string,
  rows: T[],
  sizes: SliceSizes,
  read: () => T[],
  write: (list: T[]) => void,
): Promise<boolean> {
  // The ids listed, kept between slices while the list is the one set last.
  let listed: T[] | null = null
  let known = new Set<string>()
  let size = sizes.lead ?? sizes.first
  let sliceStart = 0
  for (let i = 0; i < rows.length; i += size) {
    if (i > 0) {
      await nextFrame()
      // Every slice costs at least a frame, so the slices grow while the
      // frames stay short, and shrink when one ran long (a slower machine,
      // a busier one).
      const took = performance.now() - sliceStart
      if (i === sizes.lead) size = sizes.first
      else if (took < SHORT_FRAME_MS) size = Math.min(size * 2, sizes.max)
      else if (took > LONG_FRAME_MS) size = Math.max(Math.floor(size / 2), sizes.min)
    }
    sliceStart = performance.now()
    if (data().activeWorkspaceId !== ws) return false
    const list = read()
    if (list !== listed) known = new Set(list.map((r) => r.id))
    const slice = rows.slice(i, i + size).filter((r) => !known.has(r.id))
    // Spreading a list of hundreds of thousands into a new one took tens of
    // milliseconds a slice; concat copies it at once.
    listed = slice.length > 0 ? list.concat(slice) : list
    if (listed !== list) write(listed)
  }
  return true
}

// Rows joining the lists in one frame: the tree adds requests to the
// collections they belong to and the sidebar counts them, a few
// milliseconds per thousand. A collection costs the frame more than a
// request (a node of the tree placed under its parent, a row of the
// sidebar). A slice starts at `first` rows and stays within `min` and `max`;
// with a `lead`, the very first slice is that many rows.
interface SliceSizes {
  lead?: number
  first: number
  min: number
  max: number
}
const REQUEST_SLICES: SliceSizes = { first: 4000, min: 1000, max: 16000 }
// The first collections into an empty tree mount it and draw its first rows,
// which took 35-45 ms for a screenful at once the first time in a window:
// the first slice is a dozen, about half of what the sidebar shows.
const COLLECTION_SLICES: SliceSizes = { lead: 12, first: 2000, min: 500, max: 4000 }
// From one slice to the next: under SHORT_FRAME_MS the next slice doubles,
// over LONG_FRAME_MS it halves.
const SHORT_FRAME_MS = 50
const LONG_FRAME_MS = 100

// Rows the tree draws anew per step: enough to finish a thousand-request
// import in a few frames, few enough that no frame runs long.
const ROWS_PER_STEP = 150
// The script time the steps may take in one frame.
const STEP_BUDGET_MS = 8

/**
 * Expands `collectionIds` in steps of about ROWS_PER_STEP rows, then selects
 * `lastRequest`. Stops when the user switches workspaces on the way.
 */
async function expandInSteps(ws: string, collectionIds: string[], lastRequest: string | undefined): Promise<void> {
  const perCollection = new Map<string, number>()
  for (const r of data().requests) if (r.collectionId) perCollection.set(r.collectionId, (perCollection.get(r.collectionId) ?? 0) + 1)
  // Copying the whole set for every step made the steps of fifteen thousand
  // collections cost seconds in copies alone. Each frame's steps add to one
  // new set: a view comparing the set by reference sees a new one every
  // frame, and no set of an earlier frame, nor the one held before the
  // import, changes. It is copied again when something else (a toggle, a
  // listing) replaced it meanwhile.
  let expanded: Set<string> | null = null
  let i = 0
  let frameStart = performance.now()
  while (i < collectionIds.length) {
    if (data().activeWorkspaceId !== ws) return
    if (expanded === null || data().expandedCollections !== expanded) expanded = new Set(data().expandedCollections)
    let rows = 0
    const first = i
    while (i < collectionIds.length && (i === first || rows < ROWS_PER_STEP)) {
      const id = collectionIds[i++]
      expanded.add(id)
      rows += 1 + (perCollection.get(id) ?? 0)
    }
    useDataStore.setState({ expandedCollections: expanded })
    // A frame per step made an import of thousands of collections wait a
    // frame for every few of them (half a minute for fifteen thousand); steps
    // go on within a frame until its share of time is spent.
    if (performance.now() - frameStart >= STEP_BUDGET_MS) {
      await nextFrame()
      frameStart = performance.now()
      expanded = null
    }
  }
  // Opening the request mounts the editor, the longest frame of an import:
  // a frame of its own. It waits for a task after the frame that draws the
  // tree with its new rows, so that the tree shows without waiting for the
  // editor.
  await nextFrame()
  await new Promise((resolve) => setTimeout(resolve, 0))
  if (lastRequest && data().activeWorkspaceId === ws) useDataStore.setState({ selectedRequestId: lastRequest })
}

/**
 * The import dialog's importer: optionally into a new workspace, which the
 * batch itself makes, so that a batch that fails (a full disk, a store
 * another process holds) leaves no empty workspace behind; the new
 * workspace then becomes active and its rows join as any import's do.
 */
export async function importFromDialog(
  collections: ImportedCollection[],
  environment: ImportedEnvironment | null,
  workspaceName: string | null,
): Promise<void> {
  if (!workspaceName) return importIntoActiveWorkspace(collections, environment)
  const outcome = await storeImport(dataApi(), '', collections, environment, workspaceName)
  if (outcome.error !== null || outcome.workspaceId === null) throw outcome.error ?? 'the store gave no reason'
  const id = outcome.workspaceId
  const workspaces = await dataApi().workspaces.list()
  // Opened empty: the batch's rows then join a slice per frame, as into any
  // workspace, rather than in one listing.
  useDataStore.setState({
    workspaces,
    activeWorkspaceId: id,
    collections: [],
    requests: [],
    environments: [],
    history: [],
    activeEnvironmentId: null,
    expandedCollections: new Set(),
    selectedRequestId: null,
  })
  useTabStore.getState().closeAllTabs()
  writeStorage(STORAGE_KEYS.activeWorkspace, id)
  scheduleSync()
  await joinOutcome(id, outcome)
}

/** The text of an onboarding import that has no workspace to go into. */
export const NO_WORKSPACE_TO_IMPORT_INTO = 'There is no open workspace to import into'

/**
 * The onboarding's importer; every completed run marks the onboarding done.
 * Without an active workspace nothing could be stored: that rejects, so the
 * guide shows its error view and stays unmarked, rather than reporting an
 * import that made nothing. The guide stores one source in several runs
 * (its environments first): a failed run takes back the mark an earlier run
 * of the same import set, so the guide comes back until an import goes
 * through or the user closes it.
 */
export async function importFromOnboarding(collections: ImportedCollection[], environment: Environments): Promise<void> {
  if (!data().activeWorkspaceId) throw new Error(NO_WORKSPACE_TO_IMPORT_INTO)
  try {
    await importIntoActiveWorkspace(collections, environment)
  } catch (reason) {
    removeStorage(STORAGE_KEYS.onboardingComplete)
    throw reason
  }
  writeStorage(STORAGE_KEYS.onboardingComplete, '1')
}

/** Duplicates a request under "{name} (copy)" and opens the copy in a tab. */
export async function saveAsNewRequest(id: string, name: string): Promise<void> {
  const copyId = (await data().duplicateRequest(id)) ?? data().requests.at(-1)?.id
  if (!copyId) return
  const label = `${name} (copy)`
  const renamed = data().updateRequest(copyId, { name: label })
  useTabStore.getState().openTab(copyId, label)
  await renamed
}
