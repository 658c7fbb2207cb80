import { Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../shell/components/ui'
import type { AuthConfig, AuthType, KeyValueRow } from '../../shell/data/types'
import { VariableInput } from '../../shell/fields/VariableInput'

export interface AuthEditorProps {
  auth: AuthConfig
  onChange: (auth: AuthConfig) => void
  /** Default none. */
  variables?: KeyValueRow[]
}

const TYPES: Array<[AuthType, string]> = [
  ['none', 'No Auth'],
  ['bearer', 'Bearer Token'],
  ['basic', 'Basic Auth'],
  ['api-key', 'API Key'],
]

function Field({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <label className="block space-y-1">
      <span className="text-xs text-muted-foreground">{label}</span>
      {children}
    </label>
  )
}

/** Choosing a type keeps every sub-object, so values typed under one type come back. */
export function AuthEditor({ auth, onChange, variables = [] }: AuthEditorProps) {
  const basic = { username: auth.basic?.username ?? '', password: auth.basic?.password ?? '' }
  const apiKey = { key: auth.apiKey?.key ?? '', value: auth.apiKey?.value ?? '', addTo: auth.apiKey?.addTo ?? 'header' }
  return (
    <div className="max-w-xl space-y-4" data-testid="auth-editor">
      <Select
        value={auth.type ?? ''}
        onValueChange={(type) => onChange({ type, bearer: auth.bearer, basic: auth.basic, apiKey: auth.apiKey })}
      >
        <SelectTrigger className="w-48" aria-label="Authentication type">
          <SelectValue placeholder="" />
        </SelectTrigger>
        <SelectContent>
          {TYPES.map(([value, label]) => (
            <SelectItem key={value} value={value}>
              {label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      {auth.type === 'none' && <p className="text-sm text-muted-foreground">No authentication configured for this request</p>}
      {auth.type === 'bearer' && (
        <Field label="Token">
          <VariableInput
            placeholder="Enter bearer token..."
            value={auth.bearer?.token ?? ''}
            variables={variables}
            onChange={(token) => onChange({ ...auth, bearer: { token } })}
          />
        </Field>
      )}
      {auth.type === 'basic' && (
        <div className="space-y-3">
          <Field label="Username">
            <VariableInput
              placeholder="Username"
              value={basic.username}
              variables={variables}
              onChange={(username) => onChange({ ...auth, basic: { ...basic, username } })}
            />
          </Field>
          <Field label="Password">
            <VariableInput
              type="password"
              placeholder="Password"
              value={basic.password}
              variables={variables}
              onChange={(password) => onChange({ ...auth, basic: { ...basic, password } })}
            />
          </Field>
        </div>
      )}
      {auth.type === 'api-key' && (
        <div className="space-y-3">
          <Field label="Key">
            <Input placeholder="Header or query param name" value={apiKey.key} onChange={(e) => onChange({ ...auth, apiKey: { ...apiKey, key: e.target.value } })} />
          </Field>
          <Field label="Value">
            <VariableInput placeholder="API key value" value={apiKey.value} variables={variables} onChange={(value) => onChange({ ...auth, apiKey: { ...apiKey, value } })} />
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
        </div>
      )}
    </div>
  )
}
