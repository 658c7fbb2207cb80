import { useEffect, useRef, useState } from 'react'
import { Button, Input } from '../../shell/components/ui'
import { BLANK_SCHEMA, isValidStatus, type SchemaFields, type TemplateFields } from './types'

export interface SchemaFormProps {
  /** Seeds the fields once, when the form opens; blank defaults otherwise. */
  initial?: SchemaFields
  onSave: (fields: SchemaFields) => void
  onCancel: () => void
  showTemplateOption: boolean
  onSaveAsTemplate?: (fields: TemplateFields) => void
  /** Why the last save failed; the form stays open with it. */
  error?: string | null
  busy?: boolean
}

const area = 'min-h-20 w-full rounded-md border border-input bg-transparent px-3 py-2 font-mono text-xs outline-none focus-visible:ring-1 focus-visible:ring-ring'

export function SchemaForm({ initial, onSave, onCancel, showTemplateOption, onSaveAsTemplate, error, busy = false }: SchemaFormProps) {
  const [fields] = useState(() => initial ?? BLANK_SCHEMA)
  const [name, setName] = useState(fields.name)
  const [statusText, setStatusText] = useState(String(fields.statusCode))
  const [description, setDescription] = useState(fields.description)
  const [schema, setSchema] = useState(fields.schema)
  const [exampleBody, setExampleBody] = useState(fields.exampleBody)
  const [isError, setIsError] = useState(fields.isError)

  // An emptied field reads as 0, as a number field's text turns into a number.
  const statusCode = Number(statusText)
  const statusOk = isValidStatus(statusCode)
  const template = (): TemplateFields => ({ name: name.trim(), statusCode, description, schema, exampleBody })
  // A name the form proposes ("404 Response") is there to be typed over.
  const nameField = useRef<HTMLInputElement>(null)
  useEffect(() => nameField.current?.select(), [])

  return (
    <div className="space-y-3 p-3" data-testid="schema-form">
      <div className="flex gap-2">
        <Input ref={nameField} autoFocus placeholder="Schema name" value={name} onChange={(e) => setName(e.target.value)} />
        <Input
          className="w-24"
          type="number"
          placeholder="Status"
          value={statusText}
          aria-invalid={!statusOk}
          onChange={(e) => setStatusText(e.target.value)}
        />
      </div>
      <Input placeholder="Description" value={description} onChange={(e) => setDescription(e.target.value)} />
      <label className="block space-y-1 text-xs text-muted-foreground">
        <span>Schema (JSON)</span>
        <textarea className={area} spellCheck={false} value={schema} onChange={(e) => setSchema(e.target.value)} />
      </label>
      <label className="block space-y-1 text-xs text-muted-foreground">
        <span>Example Body</span>
        <textarea className={area} spellCheck={false} value={exampleBody} onChange={(e) => setExampleBody(e.target.value)} />
      </label>
      <label className="flex items-center gap-2 text-sm">
        <input type="checkbox" checked={isError} onChange={(e) => setIsError(e.target.checked)} />
        Error response
      </label>
      {!statusOk && <p className="text-xs text-amber-400">Status must be a whole number from 0 to 999</p>}
      {error && (
        <p className="text-xs text-red-400" role="alert">
          {error}
        </p>
      )}
      <div className="flex justify-end gap-2">
        <Button variant="ghost" size="sm" onClick={onCancel}>
          Cancel
        </Button>
        <Button
          size="sm"
          disabled={!statusOk || busy}
          onClick={() => {
            if (name.trim() === '') return
            onSave({ ...template(), isError })
          }}
        >
          Save Schema
        </Button>
        {showTemplateOption && onSaveAsTemplate && (
          <Button variant="outline" size="sm" disabled={!statusOk || busy} onClick={() => onSaveAsTemplate(template())}>
            Save as Template
          </Button>
        )}
      </div>
    </div>
  )
}
