// The editor of an authentication object, used by the request editor and by
// the collection settings. Choosing a type keeps every other member, so
// values typed under one type come back when it is chosen again.
import type { ReactNode } from 'react'
import { Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../components/ui'
import type { AuthConfig, AuthType, KeyValueRow } from '../data/types'
import { VariableInput } from './VariableInput'

export interface AuthEditorProps {
  auth: AuthConfig
  /** Every edit, as the complete new object. */
  onChange: (auth: AuthConfig) => void
  /** Variables for completion and highlighting in the value fields; without them the fields are plain. Default none. */
  variables?: KeyValueRow[]
  /** Accessible name of the type select; default "Authentication type". */
  typeLabel?: string
  /** A visible label above the type select; default none. */
  typeHeading?: string
  /** Shown in the type select while the stored object names no type; default empty. */
  typePlaceholder?: string
  /** The note under the type "none"; default "No authentication configured for this request". */
  noneNote?: string
  'data-testid'?: string
}

const TYPES: Array<[AuthType, string]> = [
  ['none', 'No Auth'],
  ['bearer', 'Bearer Token'],
  ['basic', 'Basic Auth'],
  ['api-key', 'API Key'],
]

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-1.5">
      <span className="text-xs text-muted-foreground">{label}</span>
      {children}
    </label>
  )
}

interface ValueFieldProps {
  value: string
  onChange: (value: string) => void
  placeholder: string
  type?: string
  variables?: KeyValueRow[]
}

function ValueField({ value, onChange, placeholder, type, variables }: ValueFieldProps) {
  if (variables) return <VariableInput type={type} placeholder={placeholder} value={value} variables={variables} onChange={onChange} />
  return <Input type={type} placeholder={placeholder} value={value} onChange={(e) => onChange(e.target.value)} />
}

export function AuthEditor({
  auth,
  onChange,
  variables,
  typeLabel = 'Authentication type',
  typeHeading,
  typePlaceholder = '',
  noneNote = 'No authentication configured for this request',
  'data-testid': testId = 'auth-editor',
}: AuthEditorProps) {
  const basic = { username: auth.basic?.username ?? '', password: auth.basic?.password ?? '' }
  const apiKey = { key: auth.apiKey?.key ?? '', value: auth.apiKey?.value ?? '', addTo: auth.apiKey?.addTo ?? 'header' }
  const typeSelect = (
    <Select value={auth.type ?? ''} onValueChange={(type) => onChange({ ...auth, type })}>
      <SelectTrigger className="w-48" aria-label={typeLabel}>
        <SelectValue placeholder={typePlaceholder} />
      </SelectTrigger>
      <SelectContent>
        {TYPES.map(([value, label]) => (
          <SelectItem key={value} value={value}>
            {label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  )
  return (
    <div className="flex max-w-xl flex-col gap-4 text-sm" data-testid={testId}>
      {typeHeading === undefined ? typeSelect : <Field label={typeHeading}>{typeSelect}</Field>}
      {auth.type === 'none' && <p className="text-sm text-muted-foreground">{noneNote}</p>}
      {auth.type === 'bearer' && (
        <Field label="Token">
          <ValueField placeholder="Enter bearer token..." value={auth.bearer?.token ?? ''} variables={variables} onChange={(token) => onChange({ ...auth, bearer: { token } })} />
        </Field>
      )}
      {auth.type === 'basic' && (
        <>
          <Field label="Username">
            <ValueField placeholder="Username" value={basic.username} variables={variables} onChange={(username) => onChange({ ...auth, basic: { ...basic, username } })} />
          </Field>
          <Field label="Password">
            <ValueField
              type="password"
              placeholder="Password"
              value={basic.password}
              variables={variables}
              onChange={(password) => onChange({ ...auth, basic: { ...basic, password } })}
            />
          </Field>
        </>
      )}
      {auth.type === 'api-key' && (
        <>
          <Field label="Key">
            <Input placeholder="Header or query param name" value={apiKey.key} onChange={(e) => onChange({ ...auth, apiKey: { ...apiKey, key: e.target.value } })} />
          </Field>
          <Field label="Value">
            <ValueField placeholder="API key value" value={apiKey.value} variables={variables} onChange={(value) => onChange({ ...auth, apiKey: { ...apiKey, value } })} />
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
    </div>
  )
}
