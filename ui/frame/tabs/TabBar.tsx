// The bar of open tabs under the top bar: groups first (header, then their
// tabs), ungrouped tabs after. It draws nothing without tabs but stays
// mounted, so its rename and session-name state survive that moment.
import { useCallback, useRef, useState } from 'react'
import { ChevronDown, ChevronRight, Save, X } from 'lucide-react'
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from '../../shell/components/ui'
import { cn } from '../../shell/lib/utils'
import { useTabStore, type Tab } from '../../shell/stores/tab-store'
import { groupStyle } from './group-style'
import { decideTabRename, type RenameAction } from './rename'
import { TabItem } from './TabItem'
import { TabRenamePrompt, type RenamePromptState } from './TabRenamePrompt'

export interface TabBarProps {
  /** Request id → method, for the badge of each tab. */
  requestMethods: Record<string, string>
  /** Request id → name, for the rename decision. */
  requestNames: Record<string, string>
  onRenameRequest?: (requestId: string, name: string) => void
  onDuplicateRequest?: (requestId: string) => void
  onSaveAsRequest?: (requestId: string, name: string) => void
}

function SessionSaver({ open, setOpen, name, setName }: { open: boolean; setOpen: (o: boolean) => void; name: string; setName: (n: string) => void }) {
  const saveSession = useTabStore((s) => s.saveSession)
  const save = () => {
    const trimmed = name.trim()
    if (trimmed === '') return
    saveSession(trimmed)
    setName('')
    setOpen(false)
  }
  if (!open) {
    return (
      <button type="button" title="Save tab session" onClick={() => setOpen(true)} className="rounded-sm p-1 text-muted-foreground hover:bg-accent hover:text-foreground">
        <Save className="size-3.5" />
      </button>
    )
  }
  return (
    <span className="flex items-center gap-1">
      <input
        autoFocus
        value={name}
        placeholder="Session name..."
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') save()
          else if (e.key === 'Escape') setOpen(false)
        }}
        className="h-6 w-28 rounded-sm border border-input bg-transparent px-1.5 text-[10px] outline-none"
      />
      <button type="button" onClick={save} className="rounded-sm px-1.5 text-[10px] hover:bg-accent">
        Save
      </button>
    </span>
  )
}

export function TabBar({ requestMethods, requestNames, onRenameRequest, onDuplicateRequest, onSaveAsRequest }: TabBarProps) {
  const tabs = useTabStore((s) => s.tabs)
  const tabGroups = useTabStore((s) => s.tabGroups)
  const actions = useTabStore.getState

  const [editingTabId, setEditingTabId] = useState<string | null>(null)
  const [editingGroupId, setEditingGroupId] = useState<string | null>(null)
  const [editText, setEditText] = useState('')
  const inputRef = useRef<HTMLInputElement | null>(null)
  // Which edit is under way, read by the blur that follows Enter or Escape
  // before the state update has rendered.
  const editing = useRef<{ kind: 'tab' | 'group'; id: string } | null>(null)
  const [prompt, setPrompt] = useState<RenamePromptState | null>(null)
  const [highlighted, setHighlighted] = useState(0)
  const [sessionOpen, setSessionOpen] = useState(false)
  const [sessionName, setSessionName] = useState('')

  const startTabRename = (tab: Tab) => {
    editing.current = { kind: 'tab', id: tab.id }
    setEditingGroupId(null)
    setEditingTabId(tab.id)
    setEditText(tab.label)
    setTimeout(() => {
      inputRef.current?.focus()
      inputRef.current?.select()
    }, 0)
  }

  const endEdit = () => {
    editing.current = null
    setEditingTabId(null)
    setEditingGroupId(null)
  }

  const commitTabRename = () => {
    if (editing.current?.kind !== 'tab') return
    const tabId = editing.current.id
    endEdit()
    const tab = actions().tabs.find((t) => t.id === tabId)
    const trimmed = editText.trim()
    const requestName = tab ? (requestNames[tab.requestId] ?? '') : ''
    const decision = decideTabRename(editText, tab?.label ?? null, requestName)
    if (decision === 'rename-tab') actions().renameTab(tabId, trimmed)
    if (decision === 'prompt' && tab) {
      setPrompt({ tabId, requestId: tab.requestId, newName: trimmed, requestName })
      setHighlighted(0)
    }
  }

  const runPrompt = (action: RenameAction) => {
    if (!prompt) return
    setPrompt(null)
    actions().renameTab(prompt.tabId, prompt.newName)
    if (action === 'rename-request') onRenameRequest?.(prompt.requestId, prompt.newName)
    if (action === 'save-as-new') onSaveAsRequest?.(prompt.requestId, prompt.newName)
  }
  const dismissPrompt = useCallback(() => setPrompt(null), [])

  const startGroupRename = (groupId: string, name: string) => {
    editing.current = { kind: 'group', id: groupId }
    setEditingTabId(null)
    setEditingGroupId(groupId)
    setEditText(name)
    setTimeout(() => inputRef.current?.focus(), 0)
  }
  const commitGroupRename = () => {
    if (editing.current?.kind !== 'group') return
    const groupId = editing.current.id
    endEdit()
    const trimmed = editText.trim()
    if (trimmed !== '') actions().renameGroup(groupId, trimmed)
  }

  if (tabs.length === 0) return null

  const renderTab = (tab: Tab, tint: string | null) => (
    <TabItem
      key={tab.id}
      tab={tab}
      method={requestMethods[tab.requestId]}
      isEditing={editingTabId === tab.id}
      editText={editText}
      inputRef={inputRef}
      onEditTextChange={setEditText}
      onCommitEdit={commitTabRename}
      onCancelEdit={endEdit}
      groups={tabGroups}
      groupTint={tint}
      onActivate={() => actions().setActiveTab(tab.id)}
      onClose={() => actions().closeTab(tab.id)}
      onStartRename={() => startTabRename(tab)}
      onDuplicate={() => {
        actions().duplicateTab(tab.id)
        onDuplicateRequest?.(tab.requestId)
      }}
      onSaveAs={() => onSaveAsRequest?.(tab.requestId, tab.label)}
      onMoveToGroup={(groupId) => actions().moveTabToGroup(tab.id, groupId)}
      onCreateGroup={() => {
        const groupId = actions().createGroup('New Group')
        actions().moveTabToGroup(tab.id, groupId)
      }}
      onCloseOthers={() => actions().closeOtherTabs(tab.id)}
    />
  )

  return (
    <div className="no-select relative flex h-9 shrink-0 items-stretch border-b bg-card" data-testid="tab-bar">
      <div className="scrollbar-none flex min-w-0 flex-1 overflow-x-auto">
        {tabGroups.map((group) => {
          const members = tabs.filter((t) => t.groupId === group.id)
          if (members.length === 0) return null
          const style = groupStyle(group.color)
          return (
            <div key={group.id} className={cn('flex shrink-0 border-r', style.border)} data-group-id={group.id}>
              <ContextMenu>
                <ContextMenuTrigger asChild>
                  <button
                    type="button"
                    onClick={() => actions().toggleGroupCollapsed(group.id)}
                    className={cn('flex h-9 shrink-0 items-center gap-1.5 px-2 text-[10px] font-semibold tracking-wider uppercase', style.tint, style.text)}
                  >
                    <span className={cn('size-2 rounded-full', style.dot)} />
                    {editingGroupId === group.id ? (
                      <input
                        ref={inputRef}
                        value={editText}
                        onChange={(e) => setEditText(e.target.value)}
                        onClick={(e) => e.stopPropagation()}
                        onBlur={commitGroupRename}
                        onKeyDown={(e) => {
                          e.stopPropagation()
                          if (e.key === 'Enter') commitGroupRename()
                          else if (e.key === 'Escape') endEdit()
                        }}
                        className="w-20 rounded-sm border border-input bg-transparent px-1 text-[10px] text-foreground normal-case outline-none"
                      />
                    ) : (
                      <span>{group.name}</span>
                    )}
                    {group.collapsed ? <ChevronRight className="size-3" /> : <ChevronDown className="size-3" />}
                  </button>
                </ContextMenuTrigger>
                <ContextMenuContent
                  className="w-48"
                  // The closing menu hands the focus back to the header; after
                  // "Rename Group" that would take it from the name field,
                  // whose blur ends the edit before it began.
                  onCloseAutoFocus={(e) => {
                    if (editing.current?.kind === 'group') e.preventDefault()
                  }}
                >
                  <ContextMenuItem onSelect={() => startGroupRename(group.id, group.name)}>Rename Group</ContextMenuItem>
                  <ContextMenuItem onSelect={() => actions().ungroupTabs(group.id)}>Ungroup</ContextMenuItem>
                  <ContextMenuSeparator />
                  <ContextMenuItem className="text-destructive" onSelect={() => actions().closeTabsInGroup(group.id)}>
                    Close All in Group
                  </ContextMenuItem>
                  <ContextMenuItem className="text-destructive" onSelect={() => actions().deleteGroup(group.id)}>
                    Delete Group
                  </ContextMenuItem>
                </ContextMenuContent>
              </ContextMenu>
              {!group.collapsed && members.map((t) => renderTab(t, style.tint))}
            </div>
          )
        })}
        {tabs.filter((t) => !t.groupId || !tabGroups.some((g) => g.id === t.groupId)).map((t) => renderTab(t, null))}
      </div>
      <div className="flex shrink-0 items-center gap-1 border-l px-2">
        <SessionSaver open={sessionOpen} setOpen={setSessionOpen} name={sessionName} setName={setSessionName} />
        <button
          type="button"
          title="Close all tabs"
          onClick={() => actions().closeAllTabs()}
          className="rounded-sm p-1 text-muted-foreground hover:bg-accent hover:text-foreground"
        >
          <X className="size-3.5" />
        </button>
      </div>
      {prompt && <TabRenamePrompt prompt={prompt} highlighted={highlighted} onHighlight={setHighlighted} onRun={runPrompt} onDismiss={dismissPrompt} />}
    </div>
  )
}
