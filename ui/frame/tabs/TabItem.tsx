// One tab in the bar with its own menu. Holds no state; the bar owns the
// shared rename state.
import { memo } from 'react'
import { X } from 'lucide-react'
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuSub,
  ContextMenuSubContent,
  ContextMenuSubTrigger,
  ContextMenuTrigger,
  MethodBadge,
} from '../../shell/components/ui'
import { useMarkAfterPaint } from '../../shell/lib/after-paint'
import { cn } from '../../shell/lib/utils'
import { useTabStore, type Tab, type TabGroup } from '../../shell/stores/tab-store'
import { groupMenuDot } from './group-style'

export interface TabItemProps {
  tab: Tab
  method: string | undefined
  isEditing: boolean
  editText: string
  inputRef: React.RefObject<HTMLInputElement | null>
  onEditTextChange: (text: string) => void
  onCommitEdit: () => void
  onCancelEdit: () => void
  groups: TabGroup[]
  groupTint: string | null
  onActivate: () => void
  onClose: () => void
  onStartRename: () => void
  onDuplicate: () => void
  onSaveAs: () => void
  onMoveToGroup: (groupId: string | null) => void
  onCreateGroup: () => void
  onCloseOthers: () => void
}

// A change of one tab (a send's loading mark) re-renders that tab, not the
// bar's twenty. The handlers are built anew with every render of the bar but
// do the same for the same tab, so only the data decide; a tab being renamed
// always re-renders, as its handlers read the bar's edit.
function sameTab(a: TabItemProps, b: TabItemProps): boolean {
  if (a.isEditing || b.isEditing) return false
  return a.tab === b.tab && a.method === b.method && a.groups === b.groups && a.groupTint === b.groupTint && a.inputRef === b.inputRef
}

export const TabItem = memo(function TabItem(p: TabItemProps) {
  const { tab } = p
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <TabFace item={p} />
      </ContextMenuTrigger>
      <ContextMenuContent className="w-52">
        <ContextMenuItem onSelect={p.onStartRename}>Rename Tab</ContextMenuItem>
        <ContextMenuItem onSelect={p.onDuplicate}>Duplicate Tab</ContextMenuItem>
        <ContextMenuItem onSelect={p.onSaveAs}>Save As...</ContextMenuItem>
        <ContextMenuSeparator />
        {p.groups.length > 0 && (
          <ContextMenuSub>
            <ContextMenuSubTrigger>Move to Group</ContextMenuSubTrigger>
            <ContextMenuSubContent className="w-40">
              {p.groups.map((g) => (
                <ContextMenuItem key={g.id} disabled={g.id === tab.groupId} onSelect={() => p.onMoveToGroup(g.id)}>
                  <span className={cn('size-2 rounded-full', groupMenuDot(g.color))} />
                  {g.name}
                </ContextMenuItem>
              ))}
            </ContextMenuSubContent>
          </ContextMenuSub>
        )}
        {p.groups.length > 0 && tab.groupId && (
          <>
            <ContextMenuSeparator />
            <ContextMenuItem onSelect={() => p.onMoveToGroup(null)}>Remove from Group</ContextMenuItem>
          </>
        )}
        <ContextMenuItem onSelect={p.onCreateGroup}>Create Group from Tab</ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={p.onCloseOthers}>Close Other Tabs</ContextMenuItem>
        <ContextMenuItem onSelect={p.onClose} className="text-destructive">
          Close Tab
        </ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  )
}, sameTab)

// The tab as drawn. It reads whether it is the active one itself, so a
// switch redraws the two faces it concerns and neither the bar nor the tabs'
// menus. The menu trigger's handlers and ref arrive as props and go on the box.
function TabFace({ item: p, ...trigger }: { item: TabItemProps } & React.ComponentProps<'div'>) {
  const { tab } = p
  const isActive = useTabStore((s) => s.activeTabId === tab.id)
  const isLoading = useMarkAfterPaint(tab.isLoading)
  return (
    <div
      {...trigger}
      data-tab-id={tab.id}
      data-active={isActive ? 'true' : 'false'}
      onClick={p.onActivate}
      className={cn(
        // Every tab has the active mark's box, coloured only on the
        // active one: a switch then repaints the two tabs without laying
        // out the tab bar.
        'group relative flex h-9 max-w-[200px] min-w-0 shrink cursor-pointer items-center gap-1.5 border-r px-2.5 text-xs after:absolute after:inset-x-0 after:bottom-0 after:h-0.5',
        p.groupTint,
        isActive
          ? 'bg-background text-foreground after:bg-primary'
          : 'text-muted-foreground hover:bg-accent/50 hover:text-foreground',
      )}
    >
      {isLoading ? (
        <span className="size-3 shrink-0 animate-spin rounded-full border-2 border-primary border-t-transparent" data-testid="tab-loading" />
      ) : (
        p.method && <MethodBadge method={p.method} className="border-0 bg-transparent p-0 text-[8px]" />
      )}
      {p.isEditing ? (
        <input
          ref={p.inputRef}
          value={p.editText}
          onChange={(e) => p.onEditTextChange(e.target.value)}
          onFocus={(e) => e.currentTarget.select()}
          onBlur={p.onCommitEdit}
          onClick={(e) => e.stopPropagation()}
          onKeyDown={(e) => {
            e.stopPropagation()
            if (e.key === 'Enter') {
              // The commit may open the rename prompt, which takes the
              // focus at once; the browser would then deliver this key's
              // keypress to the prompt's first option and click it.
              e.preventDefault()
              p.onCommitEdit()
            } else if (e.key === 'Escape') p.onCancelEdit()
          }}
          className="w-24 min-w-0 rounded-sm border border-input bg-transparent px-1 text-xs outline-none"
          data-testid="tab-rename-input"
        />
      ) : (
        <span className="truncate" onDoubleClick={p.onStartRename}>
          {tab.label}
        </span>
      )}
      {!p.isEditing &&
        (tab.hasNewResponse ? (
          <span className="size-1.5 shrink-0 rounded-full bg-emerald-400" data-testid="tab-unread" />
        ) : (
          tab.isDirty && <span className="size-1.5 shrink-0 rounded-full bg-primary" />
        ))}
      <button
        type="button"
        title="Close tab"
        onClick={(e) => {
          e.stopPropagation()
          p.onClose()
        }}
        // Hidden by its colour, not its opacity: an opacity below one
        // gives the button a layer of its own, and the engine then
        // repaints a switch's whole span from the tab bar to the
        // sidebar's rows in one piece, and a hover from the tab to the
        // bar's end.
        className="ml-auto shrink-0 rounded-sm text-transparent group-hover:text-current hover:bg-accent"
      >
        <X className="size-3" />
      </button>
    </div>
  )
}
