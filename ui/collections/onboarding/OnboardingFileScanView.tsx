// The export-file path: the scan's outcome and the selection to import.
import { Button, DialogFooter } from '../../shell/components/ui'
import type { PostmanFileInfo } from '../../shell/data/types'
import { formatFileSize } from '../../shell/lib/format'
import { ErrorBox, ViewHeader, Working } from './parts'

export type ScanState =
  | { state: 'idle' }
  | { state: 'scanning' }
  | { state: 'done'; files: PostmanFileInfo[] }
  | { state: 'error'; message: string }

const GROUPS: Record<PostmanFileInfo['fileType'], string> = {
  collection: 'Collections',
  environment: 'Environments',
  export: 'Exports',
}

export function OnboardingFileScanView(props: {
  scan: ScanState
  selected: string[]
  importing: boolean
  /** The failure of the last import, shown under the list; empty for none. */
  importError: string
  onToggle: (path: string) => void
  onToggleAll: () => void
  onImport: () => void
  onSkip: () => void
}) {
  const { scan } = props
  if (scan.state === 'idle' || scan.state === 'scanning') {
    return (
      <>
        <ViewHeader title="Import from Postman" description="Looking for Postman files on your system..." />
        <Working line="Scanning for Postman files..." hint="Checking Downloads, Desktop, and Documents" />
      </>
    )
  }
  if (scan.state === 'error') {
    return (
      <>
        <ViewHeader title="Import from Postman" description="Something went wrong while scanning." />
        <p className="text-sm break-words text-destructive">{scan.message}</p>
        <DialogFooter>
          <Button variant="ghost" onClick={props.onSkip}>Skip</Button>
        </DialogFooter>
      </>
    )
  }
  const files = scan.files
  if (files.length === 0) {
    return (
      <>
        <ViewHeader title="Import from Postman" description="No Postman files found on your system." />
        <p className="text-sm text-muted-foreground">Export your collections from Postman as JSON, then drop them in Downloads or Desktop and try again.</p>
        <DialogFooter>
          <Button onClick={props.onSkip}>Continue</Button>
        </DialogFooter>
      </>
    )
  }
  const groups: Array<[PostmanFileInfo['fileType'], PostmanFileInfo[]]> = []
  for (const f of files) {
    const group = groups.find(([type]) => type === f.fileType)
    if (group) group[1].push(f)
    else groups.push([f.fileType, [f]])
  }
  const selected = new Set(props.selected)
  const allSelected = files.every((f) => selected.has(f.path))
  return (
    <>
      <ViewHeader title="Import from Files" description={`Found ${files.length} Postman ${files.length === 1 ? 'file' : 'files'}. Select the ones to import.`} />
      <label className="flex items-center gap-2 text-sm">
        <input type="checkbox" checked={allSelected} onChange={props.onToggleAll} aria-label="Select all" />
        <span>Select all</span>
        <span className="ml-auto text-xs text-muted-foreground">{`${props.selected.length} of ${files.length}`}</span>
      </label>
      {/* One column no wider than the list: a long path is cut short instead of pushing the size out of view. */}
      <div className="grid min-w-0 max-h-[300px] grid-cols-1 gap-3 overflow-y-auto" data-testid="onboarding-files">
        {groups.map(([type, list]) => (
          <div key={type} className="grid min-w-0 grid-cols-1 gap-1">
            <div className="text-xs font-medium text-muted-foreground">{`${GROUPS[type]} (${list.length})`}</div>
            {list.map((f) => (
              <label key={f.path} className="flex items-start gap-2 rounded-md border px-2 py-1.5 text-sm" data-testid="onboarding-file">
                <input type="checkbox" className="mt-1" checked={selected.has(f.path)} onChange={() => props.onToggle(f.path)} />
                <span className="min-w-0 flex-1">
                  <span className="block truncate">{f.fileName}</span>
                  <span className="block truncate text-xs text-muted-foreground">{f.path}</span>
                </span>
                <span className="shrink-0 text-xs text-muted-foreground" data-testid="onboarding-file-size">{formatFileSize(f.sizeBytes)}</span>
              </label>
            ))}
          </div>
        ))}
      </div>
      {props.importError && <ErrorBox>{props.importError}</ErrorBox>}
      <DialogFooter>
        <Button variant="ghost" onClick={props.onSkip}>Skip</Button>
        <Button onClick={props.onImport} disabled={props.selected.length === 0 || props.importing}>
          {props.importing ? 'Importing...' : `Import Selected (${props.selected.length})`}
        </Button>
      </DialogFooter>
    </>
  )
}
