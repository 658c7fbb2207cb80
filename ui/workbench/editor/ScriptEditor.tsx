import { insertSpaces } from './BodyEditor'

export interface ScriptEditorProps {
  value: string
  onChange: (value: string) => void
}

const PLACEHOLDER = [
  '// Runs before the request is sent',
  '// Example:',
  "tavelin.setHeader('X-Request-Id', Date.now().toString());",
  "tavelin.setVariable('timestamp', new Date().toISOString());",
].join('\n')

const API = ['tavelin.setVariable(key, value)', 'tavelin.request.url', 'tavelin.setHeader(key, value)', 'tavelin.request.method']

export function ScriptEditor({ value, onChange }: ScriptEditorProps) {
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2" data-testid="script-editor">
      <div className="flex items-center justify-between text-sm">
        <span className="font-medium">Pre-request Script</span>
        <span className="text-xs text-muted-foreground">JavaScript</span>
      </div>
      <div className="rounded-md border bg-muted/40 p-2 text-xs">
        <p className="mb-1 text-muted-foreground">Available API:</p>
        <div className="grid grid-cols-2 gap-1 font-mono">
          {API.map((a) => (
            <code key={a}>{a}</code>
          ))}
        </div>
      </div>
      <textarea
        spellCheck={false}
        aria-label="Pre-request script"
        className="min-h-[200px] flex-1 resize-none rounded-md border border-input bg-transparent p-3 font-mono text-xs leading-5 outline-none focus-visible:ring-1 focus-visible:ring-ring"
        placeholder={PLACEHOLDER}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Tab') {
            e.preventDefault()
            insertSpaces(e.currentTarget, onChange)
          }
        }}
      />
    </div>
  )
}
