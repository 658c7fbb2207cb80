// A searchable command menu over the workbench's actions. Every action is a
// callback of the frame; choosing an entry runs it and closes the palette.
import { memo, startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentType, type KeyboardEvent, type ReactElement } from 'react'
import { flushSync } from 'react-dom'
import { useCommandState } from 'cmdk'
import { Copy, FileInput, FilePlus, FolderPlus, Keyboard, Layers, Pencil, Plus, Send, Trash2 } from 'lucide-react'
import {
  CommandDialog,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandList,
  CommandSeparator,
  CommandShortcut,
  MethodBadge,
} from '../shell/components/ui'
import type { CollectionTreeNode } from '../shell/lib/collection-types'
import { methodChoices } from './editor/options'
import { navigationList, uniqueValues, type NavigationEntry } from './palette/navigation'
import { GroupRanker, type GroupSource, type RankedGroup } from './palette/ranking'
import { isMacPlatform } from '../shell/lib/platform'

export interface CommandPaletteProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  /** The top-level nodes of the collection tree. */
  collections: CollectionTreeNode[]
  environments: Array<{ id: string; name: string }>
  /** Empty when no request is shown. */
  activeRequestId: string
  /** Empty when no environment is active. */
  activeEnvironmentId: string
  onSendRequest: () => void
  onNewRequest: (collectionId: string) => void
  onNewMethodRequest: (collectionId: string, method: string) => void
  onDuplicateRequest: (id: string) => void
  onDeleteRequest: (id: string) => void
  onNewCollection: () => void
  onImportCollection: () => void
  /** Starts the rename of that collection. */
  onRenameCollection: (id: string) => void
  onSelectRequest: (id: string) => void
  onSelectEnvironment: (id: string) => void
  /** Starts creating an environment; the entry is offered only with it. */
  onNewEnvironment?: () => void
  onOpenShortcutsHelp: () => void
}

/** At most this many requests are built into the menu at once; typing narrows the rest. */
export const NAVIGATION_LIMIT = 50

// The list is 300 px high and an entry 44 px: the first entries fill it,
// with room for a few arrow keys. More are built when the list comes near
// them, by scrolling or by moving the highlight, and once the user pauses
// (0.6 s) another list's height of them, so that the list scrolls on at once.
// Nothing else is built: neither opening nor a key waits for entries nobody
// sees, and the next text has only those few to take away.
const FIRST_ENTRIES = 10
const MORE_ENTRIES = 10
const PAUSE_MS = 600
const AHEAD_ENTRIES = 10
/** Height of an entry in the dialog (12 px padding above and below a 20 px line); keeps room for the entries not built yet. */
const ENTRY_PX = 44

export function CommandPalette(props: CommandPaletteProps) {
  // Whether the palette was shown from its first render (not opened later by
  // the user); such a palette builds all its entries at once.
  const [openAtMount] = useState(props.open)
  // Entries run the frame's latest callbacks without being built again when
  // the frame hands in new ones.
  const latest = useRef(props)
  useLayoutEffect(() => {
    latest.current = props
  })
  const pick = useCallback((action: string) => {
    const p = latest.current
    runAction(p, action)
    p.onOpenChange(false)
  }, [])
  const navigation = useRef<Navigation | null>(null)

  return (
    <CommandDialog open={props.open} onOpenChange={props.onOpenChange} shouldFilter={false}>
      <PaletteBody
        collections={props.collections}
        environments={props.environments}
        activeRequestId={props.activeRequestId}
        activeEnvironmentId={props.activeEnvironmentId}
        canCreateEnvironment={props.onNewEnvironment !== undefined}
        buildAll={openAtMount}
        navigation={navigation}
        pick={pick}
      />
    </CommandDialog>
  )
}

/** Runs the action named by an entry (see `fixedGroups` and the navigation entries). */
function runAction(p: CommandPaletteProps, action: string) {
  const colon = action.indexOf(':')
  const kind = colon < 0 ? action : action.slice(0, colon)
  const arg = colon < 0 ? '' : action.slice(colon + 1)
  const target = p.collections[0]?.id ?? ''
  const actions: Record<string, () => void> = {
    send: p.onSendRequest,
    new: () => p.onNewRequest(target),
    method: () => p.onNewMethodRequest(target, arg),
    duplicate: () => p.onDuplicateRequest(p.activeRequestId),
    delete: () => p.onDeleteRequest(p.activeRequestId),
    'new-collection': p.onNewCollection,
    import: p.onImportCollection,
    rename: () => p.onRenameCollection(arg),
    request: () => p.onSelectRequest(arg),
    environment: () => p.onSelectEnvironment(arg),
    'new-environment': () => p.onNewEnvironment?.(),
    shortcuts: p.onOpenShortcutsHelp,
  }
  actions[kind]?.()
}

/** One fixed entry: what it shows and the action it names. */
interface FixedEntry {
  action: string
  value: string
  icon?: ComponentType
  method?: string
  text: string
  hint?: string
  active?: boolean
}

interface FixedGroup {
  heading: string
  entries: FixedEntry[]
}

function fixedGroups(
  collections: CollectionTreeNode[],
  environments: Array<{ id: string; name: string }>,
  activeRequestId: string,
  activeEnvironmentId: string,
  canCreateEnvironment: boolean,
): { before: FixedGroup[]; after: FixedGroup[] } {
  const mod = isMacPlatform() ? '⌘' : 'Ctrl+'
  const requests: FixedEntry[] = [{ action: 'send', value: 'Send Request', icon: Send, text: 'Send Request', hint: `${mod}Enter` }]
  if (collections.length > 0) {
    requests.push({ action: 'new', value: 'New Request', icon: Plus, text: 'New Request', hint: `${mod}N` })
    for (const m of methodChoices) requests.push({ action: `method:${m}`, value: `New ${m} Request`, method: m, text: `New ${m} Request` })
  }
  if (activeRequestId !== '') {
    requests.push({ action: 'duplicate', value: 'Duplicate Request', icon: Copy, text: 'Duplicate Request', hint: `${mod}D` })
    requests.push({ action: 'delete', value: 'Delete Request', icon: Trash2, text: 'Delete Request' })
  }
  const renameValues = uniqueValues(collections.map((c) => `Rename "${c.name}"`))
  const collectionEntries: FixedEntry[] = [
    { action: 'new-collection', value: 'New Collection', icon: FolderPlus, text: 'New Collection', hint: `${mod}Shift+N` },
    { action: 'import', value: 'Import Collection', icon: FileInput, text: 'Import Collection' },
    ...collections.map((c, i) => ({ action: `rename:${c.id}`, value: renameValues[i], icon: Pencil, text: `Rename "${c.name}"` })),
  ]
  const envValues = uniqueValues(environments.map((e) => `Switch to ${e.name}`))
  const environmentEntries: FixedEntry[] = environments.map((e, i) => ({
    action: `environment:${e.id}`,
    value: envValues[i],
    icon: Layers,
    text: `Switch to ${e.name}`,
    active: e.id === activeEnvironmentId,
  }))
  if (canCreateEnvironment) environmentEntries.push({ action: 'new-environment', value: 'New Environment', icon: FilePlus, text: 'New Environment' })
  return {
    before: [
      { heading: 'Requests', entries: requests },
      { heading: 'Collections', entries: collectionEntries },
    ],
    after: [
      { heading: 'Environment', entries: environmentEntries },
      { heading: 'App', entries: [{ action: 'shortcuts', value: 'Keyboard Shortcuts', icon: Keyboard, text: 'Keyboard Shortcuts', hint: `${mod}/` }] },
    ],
  }
}

interface Navigation {
  collections: CollectionTreeNode[]
  entries: NavigationEntry[]
  values: string[]
}

// The frame keeps the palette mounted while it is closed and renders it
// again with every new tree (each saved edit makes one), so the entries (one
// per request of a workspace that may hold thousands) are built only while
// it is open, and only once for a tree: the palette keeps the last ones
// across its body's unmounting, so that opening it again on the same tree
// builds nothing.
function navigationOf(kept: { current: Navigation | null }, collections: CollectionTreeNode[]): Navigation {
  if (kept.current?.collections !== collections) {
    const entries = navigationList(collections)
    kept.current = { collections, entries, values: uniqueValues(entries.map((n) => n.searchText)) }
  }
  return kept.current
}

interface Section extends GroupSource {
  item: (index: number, pick: (action: string) => void) => ReactElement
}

function fixedSection(g: FixedGroup): Section {
  return {
    heading: g.heading,
    values: g.entries.map((e) => e.value),
    item: (i, pick) => <FixedItem key={g.entries[i].action} entry={g.entries[i]} pick={pick} />,
  }
}

// The search field and the list. The entries are matched and ordered here
// (the menu's own filtering is off), so that a key builds only the entries
// it shows. A workspace can hold thousands of requests: only the best
// NAVIGATION_LIMIT are listed, with a last line saying how many more there
// are.
function PaletteBody({
  collections,
  environments,
  activeRequestId,
  activeEnvironmentId,
  canCreateEnvironment,
  buildAll,
  navigation,
  pick,
}: {
  collections: CollectionTreeNode[]
  environments: Array<{ id: string; name: string }>
  activeRequestId: string
  activeEnvironmentId: string
  canCreateEnvironment: boolean
  buildAll: boolean
  navigation: { current: Navigation | null }
  pick: (action: string) => void
}) {
  const search = useCommandState((state) => state.search)
  const [ranker] = useState(() => new GroupRanker())
  const sections = useMemo(() => {
    const fixed = fixedGroups(collections, environments, activeRequestId, activeEnvironmentId, canCreateEnvironment)
    const out = fixed.before.map(fixedSection)
    // Whether the navigation list has an entry, without building it.
    if (collections.some((c) => c.requests.length > 0)) {
      const nav = navigationOf(navigation, collections)
      out.push({
        heading: 'Navigation',
        values: nav.values,
        limit: NAVIGATION_LIMIT,
        item: (i, choose) => <NavigationItem key={nav.entries[i].id} entry={nav.entries[i]} value={nav.values[i]} pick={choose} />,
      })
    }
    return [...out, ...fixed.after.map(fixedSection)]
  }, [collections, environments, activeRequestId, activeEnvironmentId, canCreateEnvironment, navigation])
  const ranked = useMemo(() => ranker.rank(sections, search), [ranker, sections, search])
  const total = ranked.reduce((n, g) => n + g.entries.length, 0)

  // How many entries are built, and whether the pause has built its entries
  // ahead; each new text starts again from the first ones.
  const first = buildAll ? Infinity : FIRST_ENTRIES
  const [built, setBuilt] = useState({ ranked, count: first, ahead: false })
  const { count, ahead } = built.ranked === ranked ? built : { count: first, ahead: false }
  const list = useRef<HTMLDivElement>(null)
  const rest = useRef<HTMLDivElement>(null)
  const grow = (to: number) => setBuilt({ ranked, count: Math.max(count, to), ahead })
  useEffect(() => {
    if (count >= total || ahead) return
    // The pause counts from the frame that shows the new entries. A
    // transition, so that a key pressed meanwhile is handled first.
    let timer = 0
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => startTransition(() => setBuilt({ ranked, count: count + AHEAD_ENTRIES, ahead: true })), PAUSE_MS)
    })
    return () => {
      cancelAnimationFrame(frame)
      clearTimeout(timer)
    }
  }, [ranked, count, ahead, total])

  // Runs before the menu moves the highlight: the entry it moves to must be built.
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (count >= total) return
    const down = event.key === 'ArrowDown' || (event.ctrlKey && (event.key === 'n' || event.key === 'j'))
    if (event.key === 'End' || (down && (event.metaKey || event.altKey))) {
      flushSync(() => grow(total))
      return
    }
    if (!down) return
    const items = [...(list.current?.querySelectorAll('[cmdk-item]') ?? [])]
    const at = items.findIndex((item) => item.getAttribute('aria-selected') === 'true')
    if (items.length - at <= 2) flushSync(() => grow(count + MORE_ENTRIES))
  }
  // Scrolled near the room kept for the entries not built yet: build those
  // that fill it up to a list's height below the visible part, before the
  // frame shows the room empty.
  const onScroll = () => {
    const view = list.current
    const edge = rest.current
    if (!view || !edge) return
    const short = view.getBoundingClientRect().bottom + view.clientHeight - edge.getBoundingClientRect().top
    if (short > 0) flushSync(() => grow(count + Math.ceil(short / ENTRY_PX)))
  }

  return (
    <>
      <CommandInput placeholder="Type a command or search..." onKeyDown={onKeyDown} />
      <CommandList ref={list} onScroll={onScroll}>
        {/* The menu shows its empty text until its entries have registered, that is
            in the first layout of every opening; the palette knows at once whether
            anything matches. */}
        {total === 0 && <CommandEmpty>No results found.</CommandEmpty>}
        {groupsUpTo(ranked, sections, count, search === '', pick)}
        {count < total && <div ref={rest} aria-hidden style={{ height: (total - count) * ENTRY_PX }} />}
      </CommandList>
    </>
  )
}

/** The groups with their first `count` entries in all; a group is shown once one of its entries is (an empty one once the group before it is complete). */
function groupsUpTo(ranked: RankedGroup[], sections: Section[], count: number, separated: boolean, pick: (action: string) => void) {
  const out: ReactElement[] = []
  let left = count
  let cut = false
  for (const [k, r] of ranked.entries()) {
    if (left <= 0 && (r.entries.length > 0 || cut)) break
    const section = sections[r.group]
    const shown = r.entries.slice(0, left)
    left -= shown.length
    cut = shown.length < r.entries.length
    if (separated && k > 0) out.push(<CommandSeparator key={`sep-${section.heading}`} />)
    out.push(
      <CommandGroup key={section.heading} heading={section.heading}>
        {shown.map((i) => section.item(i, pick))}
        {shown.length === r.entries.length && r.more > 0 && (
          <div className="px-2 py-2 text-xs text-muted-foreground" data-testid="palette-more">
            {r.more} more {r.more === 1 ? 'request' : 'requests'}: type to narrow the list
          </div>
        )}
      </CommandGroup>,
    )
  }
  return out
}

const FixedItem = memo(function FixedItem({ entry, pick }: { entry: FixedEntry; pick: (action: string) => void }) {
  const Icon = entry.icon
  return (
    <CommandItem value={entry.value} onSelect={() => pick(entry.action)}>
      {Icon ? <Icon /> : <MethodBadge method={entry.method ?? ''} className="px-1 py-0 text-[9px]" />}
      {entry.text}
      {entry.hint && <CommandShortcut>{entry.hint}</CommandShortcut>}
      {entry.active && <span className="ml-auto text-xs text-emerald-400">Active</span>}
    </CommandItem>
  )
})

const NavigationItem = memo(function NavigationItem({
  entry,
  value,
  pick,
}: {
  entry: NavigationEntry
  value: string
  pick: (action: string) => void
}) {
  return (
    <CommandItem value={value} onSelect={() => pick(`request:${entry.id}`)}>
      <MethodBadge method={entry.method} className="px-1 py-0 text-[9px]" />
      <span>{entry.name}</span>
      <span className="max-w-[200px] truncate text-xs text-muted-foreground">{entry.url || 'No URL'}</span>
    </CommandItem>
  )
})
