// Stand-in for the command palette: finds requests of the root collections
// and offers a few actions. The full palette replaces it with the same props.
import { CommandDialog, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList, MethodBadge } from '../shell/components/ui'
import type { CollectionTreeNode } from '../collections/types'

export interface CommandPaletteProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  collections: CollectionTreeNode[]
  environments: Array<{ id: string; name: string }>
  activeRequestId: string
  activeEnvironmentId: string
  onSendRequest: () => void
  onNewRequest: (collectionId: string) => void
  onNewMethodRequest: (collectionId: string, method: string) => void
  onDuplicateRequest: (id: string) => void
  onDeleteRequest: (id: string) => void
  onNewCollection: () => void
  onImportCollection: () => void
  onRenameCollection: (id: string) => void
  onSelectRequest: (id: string) => void
  onSelectEnvironment: (id: string) => void
  onOpenShortcutsHelp: () => void
}

export function CommandPalette(props: CommandPaletteProps) {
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
          {props.collections.flatMap((c) =>
            c.requests.map((r) => (
              <CommandItem key={r.id} value={`${r.name} ${r.id}`} onSelect={() => run(() => props.onSelectRequest(r.id))}>
                <MethodBadge method={r.method} className="border-0 bg-transparent p-0 text-[10px]" />
                {r.name}
              </CommandItem>
            )),
          )}
        </CommandGroup>
        <CommandGroup heading="Actions">
          <CommandItem onSelect={() => run(props.onNewCollection)}>New Collection</CommandItem>
          <CommandItem onSelect={() => run(props.onImportCollection)}>Import</CommandItem>
          <CommandItem onSelect={() => run(props.onOpenShortcutsHelp)}>Keyboard Shortcuts</CommandItem>
        </CommandGroup>
      </CommandList>
    </CommandDialog>
  )
}
