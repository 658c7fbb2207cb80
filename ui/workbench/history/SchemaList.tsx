// The Schema tab: the shown request's documented responses, split into
// success and error, with the workspace's error templates among the errors.
import { useState } from 'react'
import { Button, StatusBadge } from '../../shell/components/ui'
import type { ErrorTemplate, ResponseSchema } from '../../shell/data/types'
import { SchemaCard } from './SchemaCard'
import { SchemaForm } from './SchemaForm'
import { failureText, fieldsFromResponse, type SchemaFields, type TemplateFields } from './types'

/** A create callback; when it answers a promise the form waits for it. */
type Create<T> = (fields: T) => void | Promise<unknown>

export interface SchemaListProps {
  schemas: ResponseSchema[]
  errorTemplates?: ErrorTemplate[]
  onCreateSchema?: Create<SchemaFields>
  onDeleteSchema?: (id: string) => void
  response: { status: number; statusText: string; body: string } | null
  onCreateErrorTemplate?: Create<TemplateFields>
}

export function SchemaList({ schemas, errorTemplates = [], onCreateSchema, onDeleteSchema, response, onCreateErrorTemplate }: SchemaListProps) {
  const [formOpen, setFormOpen] = useState(false)
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set())
  const [error, setError] = useState<string | null>(null)
  const [busy, setBusy] = useState(false)

  const openForm = () => {
    setError(null)
    setFormOpen(true)
  }
  // The form closes once the create went through; a failure keeps it open.
  const submit = async <T,>(create: Create<T>, fields: T) => {
    setBusy(true)
    setError(null)
    try {
      await create(fields)
      setFormOpen(false)
    } catch (err) {
      setError(failureText(err))
    } finally {
      setBusy(false)
    }
  }

  if (formOpen && onCreateSchema) {
    return (
      <SchemaForm
        initial={response ? fieldsFromResponse(response) : undefined}
        onSave={(f) => void submit(onCreateSchema, f)}
        onCancel={() => setFormOpen(false)}
        showTemplateOption={onCreateErrorTemplate !== undefined}
        onSaveAsTemplate={onCreateErrorTemplate && ((f) => void submit(onCreateErrorTemplate, f))}
        error={error}
        busy={busy}
      />
    )
  }

  const toggle = (id: string) =>
    setExpanded((s) => {
      const next = new Set(s)
      if (next.has(id)) next.delete(id)
      else next.add(id)
      return next
    })
  const card = (s: ResponseSchema) => (
    <SchemaCard key={s.id} schema={s} expanded={expanded.has(s.id)} onToggle={() => toggle(s.id)} onDelete={onDeleteSchema} />
  )
  const success = schemas.filter((s) => !s.isError)
  const errors = schemas.filter((s) => s.isError)

  return (
    <div className="space-y-4 p-3" data-testid="schema-list">
      <div className="flex justify-end gap-2">
        {response && onCreateSchema && (
          <Button
            variant="outline"
            size="sm"
            onClick={() => {
              setError(null)
              void Promise.resolve()
                .then(() => onCreateSchema(fieldsFromResponse(response)))
                .catch((err: unknown) => setError(failureText(err)))
            }}
          >
            Save Current Response as Schema
          </Button>
        )}
        {onCreateSchema && (
          <Button variant="ghost" size="sm" onClick={openForm}>
            + New Schema
          </Button>
        )}
      </div>
      {error !== null && (
        <p role="alert" className="text-xs text-red-400">
          {error}
        </p>
      )}
      {success.length > 0 && (
        <section className="space-y-2">
          <h4 className="text-xs font-semibold text-emerald-400">Success Responses</h4>
          {success.map(card)}
        </section>
      )}
      {(errors.length > 0 || errorTemplates.length > 0) && (
        <section className="space-y-2">
          <h4 className="text-xs font-semibold text-red-400">Error Responses</h4>
          {errors.map(card)}
          {errorTemplates.map((t) => (
            <div key={t.id} className="flex items-center gap-2 rounded-md border border-dashed px-2 py-1.5 text-sm" data-testid="error-template">
              <StatusBadge status={t.statusCode} />
              <span>{t.name}</span>
              <span className="text-[10px] text-muted-foreground">template</span>
            </div>
          ))}
        </section>
      )}
      {schemas.length === 0 && errorTemplates.length === 0 && (
        <div className="py-6 text-center">
          <p className="text-sm text-muted-foreground">No response schemas defined</p>
          <p className="text-xs text-muted-foreground/60">Save response schemas to document your API endpoints</p>
        </div>
      )}
    </div>
  )
}
