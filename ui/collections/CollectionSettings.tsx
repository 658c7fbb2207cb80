// The editor of the selected collection: its name, and the variables,
// headers and authentication that every request inside it inherits.
//
// The view is filled from the stored texts when another collection is
// shown; a fresh copy of the same collection (after the store lists again)
// leaves the fields as the user has them, except that a name changed
// elsewhere (a rename in the sidebar) is taken in while the view holds no
// unsaved name of its own. Every edit shows at once and goes to the saver,
// which writes it 400 ms after the last edit, or at once when the view shows
// another collection or goes away.
import { useState } from 'react'
import { Folder } from 'lucide-react'
import { CountBadge, Input, Tabs, TabsContent, TabsList, TabsTrigger } from '../shell/components/ui'
import type { AuthConfig, KeyValueRow, UpdateCollectionData } from '../shell/data/types'
import { parseAuth } from '../shell/lib/auth'
import { parseRows } from '../shell/lib/rows'
import { AuthEditor } from '../shell/fields/AuthEditor'
import { KeyValueTable } from '../shell/fields/KeyValueTable'
import { CollectionVariablesEditor } from './settings/CollectionVariablesEditor'
import { countedRows } from './settings/counts'
import { useCollectionSaver } from './settings/useCollectionSaver'

export interface CollectionSettingsProps {
  collectionId: string
  name: string
  /** The stored JSON texts. */
  headers: string
  auth: string
  variables: string
  /**
   * Receives partial updates for this collection; called from the saver.
   * When it returns a promise that rejects, the update stays unsaved and the
   * next save writes it again.
   */
  onUpdate: (data: UpdateCollectionData) => unknown
}

interface View {
  collectionId: string
  /** The stored name the view last took in. */
  storedName: string
  name: string
  headers: KeyValueRow[]
  auth: AuthConfig
  variables: KeyValueRow[]
}

function fill(p: CollectionSettingsProps): View {
  return { collectionId: p.collectionId, storedName: p.name, name: p.name, headers: parseRows(p.headers), auth: parseAuth(p.auth), variables: parseRows(p.variables) }
}

export function CollectionSettings(props: CollectionSettingsProps) {
  const saver = useCollectionSaver(props.collectionId)
  const [stored, setView] = useState<View>(() => fill(props))
  let view = stored.collectionId === props.collectionId ? stored : fill(props)
  // A name stored from elsewhere (the sidebar's rename) is shown, unless the
  // view holds a name edit of its own that is not saved yet.
  if (view.storedName !== props.name) {
    const own = saver.unsaved(props.collectionId)?.name !== undefined
    view = { ...view, storedName: props.name, name: own ? view.name : props.name }
  }
  if (view !== stored) setView(view)
  const [tab, setTab] = useState('variables')

  const change = <K extends keyof Omit<View, 'collectionId' | 'storedName'>>(key: K, value: View[K], data: UpdateCollectionData) => {
    setView({ ...view, [key]: value })
    saver.edit(view.collectionId, data, props.onUpdate)
  }

  return (
    <div className="flex h-full min-h-0 flex-col gap-4 overflow-auto p-6" data-testid="collection-settings" data-collection-id={props.collectionId}>
      <div className="flex items-center gap-3">
        <Folder className="size-5 shrink-0 text-amber-500" />
        <Input
          aria-label="Collection name"
          className="h-9 max-w-md text-base font-semibold"
          value={view.name}
          onChange={(e) => change('name', e.target.value, { name: e.target.value })}
        />
      </div>
      <Tabs value={tab} onValueChange={setTab} className="flex min-h-0 flex-col">
        <TabsList className="self-start">
          <TabsTrigger value="variables">
            Variables
            <CountBadge count={countedRows(view.variables)} />
          </TabsTrigger>
          <TabsTrigger value="headers">
            Headers
            <CountBadge count={countedRows(view.headers)} />
          </TabsTrigger>
          <TabsTrigger value="auth">
            Auth
            {view.auth.type !== 'none' && <span data-testid="auth-dot" className="ml-1.5 size-1.5 rounded-full bg-primary" />}
          </TabsTrigger>
        </TabsList>
        <TabsContent value="variables">
          <CollectionVariablesEditor
            variables={view.variables}
            onChange={(rows) => change('variables', rows, { variables: JSON.stringify(rows) })}
          />
        </TabsContent>
        <TabsContent value="headers">
          <KeyValueTable
            pairs={view.headers}
            keyPlaceholder="Header"
            valuePlaceholder="Value"
            onChange={(rows) => change('headers', rows, { headers: JSON.stringify(rows) })}
          />
        </TabsContent>
        <TabsContent value="auth">
          <div className="flex max-w-xl flex-col gap-4" data-testid="collection-auth">
            <p className="text-sm text-muted-foreground">
              Auth set here will be inherited by all requests in this folder (unless they define their own).
            </p>
            <AuthEditor
              auth={view.auth}
              onChange={(auth) => change('auth', auth, { auth: JSON.stringify(auth) })}
              typeLabel="Auth type"
              typeHeading="Type"
              typePlaceholder="Select type"
              noneNote="No authentication — requests will use their own auth settings"
            />
          </div>
        </TabsContent>
      </Tabs>
    </div>
  )
}
