// The Auth tab: the authentication every request in the collection inherits
// unless it sets its own. Changing the type keeps the other members, so
// values typed under one type come back when it is chosen again.
import type { ReactNode } from 'react'
import { Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../shell/components/ui'
import type { AuthConfig, AuthType } from '../../shell/data/types'

export interface CollectionAuthEditorProps {
  auth: AuthConfig
  onChange: (auth: AuthConfig) => void
}

const TYPES: Array<[AuthType, string]> = [
  ['none', 'No Auth'],
  ['bearer', 'Bearer Token'],
  ['basic', 'Basic Auth'],
  ['api-key', 'API Key'],
]

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-1.5 text-sm">
      <span className="text-xs font-medium text-muted-foreground">{label}</span>
      {children}
    </label>
  )
}

export function CollectionAuthEditor({ auth, onChange }: CollectionAuthEditorProps) {
  const type = auth.type
  const basic = { username: auth.basic?.username ?? '', password: auth.basic?.password ?? '' }
  const apiKey = { key: auth.apiKey?.key ?? '', value: auth.apiKey?.value ?? '', addTo: auth.apiKey?.addTo ?? 'header' }

  return (
    <div className="flex max-w-xl flex-col gap-4" data-testid="collection-auth">
      <p className="text-sm text-muted-foreground">
        Auth set here will be inherited by all requests in this folder (unless they define their own).
      </p>
      <Field label="Type">
        <Select value={type ?? ''} onValueChange={(t) => onChange({ ...auth, type: t })}>
          <SelectTrigger className="w-48" aria-label="Auth type">
            <SelectValue placeholder="Select type" />
          </SelectTrigger>
          <SelectContent>
            {TYPES.map(([value, label]) => (
              <SelectItem key={value} value={value}>
                {label}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </Field>
      {type === 'bearer' && (
        <Field label="Token">
          <Input
            placeholder="Enter bearer token..."
            value={auth.bearer?.token ?? ''}
            onChange={(e) => onChange({ ...auth, bearer: { token: e.target.value } })}
          />
        </Field>
      )}
      {type === 'basic' && (
        <>
          <Field label="Username">
            <Input placeholder="Username" value={basic.username} onChange={(e) => onChange({ ...auth, basic: { ...basic, username: e.target.value } })} />
          </Field>
          <Field label="Password">
            <Input
              type="password"
              placeholder="Password"
              value={basic.password}
              onChange={(e) => onChange({ ...auth, basic: { ...basic, password: e.target.value } })}
            />
          </Field>
        </>
      )}
      {type === 'api-key' && (
        <>
          <Field label="Key">
            <Input placeholder="Header or query param name" value={apiKey.key} onChange={(e) => onChange({ ...auth, apiKey: { ...apiKey, key: e.target.value } })} />
          </Field>
          <Field label="Value">
            <Input placeholder="API key value" value={apiKey.value} onChange={(e) => onChange({ ...auth, apiKey: { ...apiKey, value: e.target.value } })} />
          </Field>
          <Field label="Add to">
            <Select value={apiKey.addTo} onValueChange={(addTo) => onChange({ ...auth, apiKey: { ...apiKey, addTo } })}>
              <SelectTrigger className="w-48" aria-label="Add to">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="header">Header</SelectItem>
                <SelectItem value="query">Query Param</SelectItem>
              </SelectContent>
            </Select>
          </Field>
        </>
      )}
      {type === 'none' && <p className="text-sm text-muted-foreground">No authentication — requests will use their own auth settings</p>}
    </div>
  )
}
