// A searchable command menu over the workbench's actions. Every action is a
// callback of the frame; choosing an entry runs it and closes the palette.
import { Fragment, useDeferredValue, useEffect, useMemo, useState } from 'react'
import { defaultFilter, useCommandState } from 'cmdk'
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
import { isMacPlatform } from './response/platform'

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

export function CommandPalette(props: CommandPaletteProps) {
  const { collections, environments, activeRequestId, activeEnvironmentId } = props
  const target = collections[0]
  // Whether the palette was shown from its first render (not opened later by the user).
  const [openAtMount] = useState(props.open)
  // Whether the navigation list has an entry, without building it.
  const hasNavigation = collections.some((c) => c.requests.length > 0)
  const envValues = uniqueValues(environments.map((e) => `Switch to ${e.name}`))
  const renameValues = uniqueValues(collections.map((c) => `Rename "${c.name}"`))
  const mod = isMacPlatform() ? '⌘' : 'Ctrl+'
  const run = (action: () => void) => {
    action()
    props.onOpenChange(false)
  }

  return (
    <CommandDialog open={props.open} onOpenChange={props.onOpenChange}>
      <CommandInput placeholder="Type a command or search..." />
      <CommandList>
        <CommandEmpty>No results found.</CommandEmpty>
        <CommandGroup heading="Requests">
          <CommandItem value="Send Request" onSelect={() => run(props.onSendRequest)}>
            <Send />
            Send Request
            <CommandShortcut>{mod}Enter</CommandShortcut>
          </CommandItem>
          {target && (
            <>
              <CommandItem value="New Request" onSelect={() => run(() => props.onNewRequest(target.id))}>
                <Plus />
                New Request
                <CommandShortcut>{mod}N</CommandShortcut>
              </CommandItem>
              {methodChoices.map((m) => (
                <CommandItem key={m} value={`New ${m} Request`} onSelect={() => run(() => props.onNewMethodRequest(target.id, m))}>
                  <MethodBadge method={m} className="px-1 py-0 text-[9px]" />
                  New {m} Request
                </CommandItem>
              ))}
            </>
          )}
          {activeRequestId !== '' && (
            <>
              <CommandItem value="Duplicate Request" onSelect={() => run(() => props.onDuplicateRequest(activeRequestId))}>
                <Copy />
                Duplicate Request
                <CommandShortcut>{mod}D</CommandShortcut>
              </CommandItem>
              <CommandItem value="Delete Request" onSelect={() => run(() => props.onDeleteRequest(activeRequestId))}>
                <Trash2 />
                Delete Request
              </CommandItem>
            </>
          )}
        </CommandGroup>
        <CommandSeparator />
        <CommandGroup heading="Collections">
          <CommandItem value="New Collection" onSelect={() => run(props.onNewCollection)}>
            <FolderPlus />
            New Collection
            <CommandShortcut>{mod}Shift+N</CommandShortcut>
          </CommandItem>
          <CommandItem value="Import Collection" onSelect={() => run(props.onImportCollection)}>
            <FileInput />
            Import Collection
          </CommandItem>
          {collections.map((c, i) => (
            <CommandItem key={c.id} value={renameValues[i]} onSelect={() => run(() => props.onRenameCollection(c.id))}>
              <Pencil />
              Rename "{c.name}"
            </CommandItem>
          ))}
        </CommandGroup>
        <CommandSeparator />
        {hasNavigation && (
          <Fragment>
            <CommandGroup heading="Navigation">
              <NavigationItems
                collections={collections}
                onSelect={(id) => run(() => props.onSelectRequest(id))}
                afterFirstFrame={!openAtMount}
              />
            </CommandGroup>
            <CommandSeparator />
          </Fragment>
        )}
        <CommandGroup heading="Environment">
          {environments.map((e, i) => (
            <CommandItem key={e.id} value={envValues[i]} onSelect={() => run(() => props.onSelectEnvironment(e.id))}>
              <Layers />
              Switch to {e.name}
              {e.id === activeEnvironmentId && <span className="ml-auto text-xs text-emerald-400">Active</span>}
            </CommandItem>
          ))}
          {props.onNewEnvironment && (
            <CommandItem value="New Environment" onSelect={() => run(props.onNewEnvironment!)}>
              <FilePlus />
              New Environment
            </CommandItem>
          )}
        </CommandGroup>
        <CommandSeparator />
        <CommandGroup heading="App">
          <CommandItem value="Keyboard Shortcuts" onSelect={() => run(props.onOpenShortcutsHelp)}>
            <Keyboard />
            Keyboard Shortcuts
            <CommandShortcut>{mod}/</CommandShortcut>
          </CommandItem>
        </CommandGroup>
      </CommandList>
    </CommandDialog>
  )
}

interface Navigation {
  collections: CollectionTreeNode[]
  entries: NavigationEntry[]
  values: string[]
}

let lastNavigation: Navigation | null = null

// The frame keeps the palette mounted while it is closed and renders it
// again with every new tree (each saved edit makes one), so the entries (one
// per request of a workspace that may hold thousands) are not built there:
// they are built by the list that shows them, and only once for a tree, so
// that opening the palette again on the same tree builds nothing.
function navigationOf(collections: CollectionTreeNode[]): Navigation {
  if (lastNavigation?.collections !== collections) {
    const entries = navigationList(collections)
    lastNavigation = { collections, entries, values: uniqueValues(entries.map((n) => n.searchText)) }
  }
  return lastNavigation
}

/** At most this many requests are built into the menu at once; typing narrows the rest. */
export const NAVIGATION_LIMIT = 50

// A workspace can hold thousands of requests; building an entry for each on
// every open and every key costs a visible pause. The menu's own filter
// runs here first, off the urgent render, and only the best matches are
// built; a last line says how many more there are.
//
// A palette opened by the user shows first with the fixed entries, which
// fill its list's height; the navigation entries below them are built in
// the frame after. A palette shown from its first render builds them at once.
function NavigationItems({
  collections,
  onSelect,
  afterFirstFrame,
}: {
  collections: CollectionTreeNode[]
  onSelect: (id: string) => void
  afterFirstFrame: boolean
}) {
  const [ready, setReady] = useState(!afterFirstFrame)
  useEffect(() => {
    if (ready) return
    const frame = requestAnimationFrame(() => setReady(true))
    return () => cancelAnimationFrame(frame)
  }, [ready])
  const search = useDeferredValue(useCommandState((state) => state.search))
  const matches = useMemo(() => {
    if (!ready) return []
    const { entries, values } = navigationOf(collections)
    if (search === '') return entries.map((entry, i) => ({ entry, value: values[i] }))
    const scored: Array<{ entry: NavigationEntry; value: string; score: number }> = []
    entries.forEach((entry, i) => {
      const score = defaultFilter(values[i], search)
      if (score > 0) scored.push({ entry, value: values[i], score })
    })
    return scored.sort((a, b) => b.score - a.score)
  }, [collections, search, ready])
  const shown = matches.slice(0, NAVIGATION_LIMIT)
  const more = matches.length - shown.length
  return (
    <>
      {shown.map(({ entry: n, value }) => (
        <CommandItem key={n.id} value={value} onSelect={() => onSelect(n.id)}>
          <MethodBadge method={n.method} className="px-1 py-0 text-[9px]" />
          <span>{n.name}</span>
          <span className="max-w-[200px] truncate text-xs text-muted-foreground">{n.url || 'No URL'}</span>
        </CommandItem>
      ))}
      {more > 0 && (
        <div className="px-2 py-2 text-xs text-muted-foreground" data-testid="palette-more">
          {more} more {more === 1 ? 'request' : 'requests'}: type to narrow the list
        </div>
      )}
    </>
  )
}
