import { useState, type ChangeEvent, type DragEvent, type RefObject } from 'react'
import { Loader2, Upload } from 'lucide-react'
import { cn } from '../../shell/lib/utils'

export interface FileDropZoneProps {
  /** The file picker's filter; a dropped file of any type is taken all the same. */
  accept: string
  /** Hint line under the browse link. */
  description: string
  /** The hidden file input, shared with the dialog that reads it. */
  fileInputRef: RefObject<HTMLInputElement | null>
  onChange: (e: ChangeEvent<HTMLInputElement>) => void
  isLoading: boolean
}

// A dropped file goes into the hidden input, and a change event is raised on
// it, so that dropping and picking reach the dialog by one road.
function putIntoInput(input: HTMLInputElement, file: File) {
  if (typeof DataTransfer !== 'undefined') {
    const transfer = new DataTransfer()
    transfer.items.add(file)
    input.files = transfer.files
  } else {
    Object.defineProperty(input, 'files', { value: [file], configurable: true })
  }
  input.dispatchEvent(new Event('change', { bubbles: true }))
}

/** A dashed area that takes a dropped file or opens the picker. */
export function FileDropZone({ accept, description, fileInputRef, onChange, isLoading }: FileDropZoneProps) {
  const [over, setOver] = useState(false)
  const onDragOver = (e: DragEvent) => {
    e.preventDefault()
    setOver(true)
  }
  const onDrop = (e: DragEvent) => {
    e.preventDefault()
    setOver(false)
    const file = e.dataTransfer?.files?.[0]
    if (file && fileInputRef.current) putIntoInput(fileInputRef.current, file)
  }
  return (
    <div
      data-testid="file-drop-zone"
      data-dragging={over || undefined}
      onDragOver={onDragOver}
      onDragEnter={onDragOver}
      onDragLeave={() => setOver(false)}
      onDrop={onDrop}
      className={cn(
        'flex flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed px-4 py-8 text-center text-sm transition-colors',
        over ? 'border-primary bg-primary/5' : 'border-border',
      )}
    >
      <input ref={fileInputRef} type="file" accept={accept} className="hidden" onChange={onChange} data-testid="import-file-input" />
      {isLoading ? (
        <>
          <Loader2 className="size-6 animate-spin text-muted-foreground" />
          <span className="text-muted-foreground">Parsing...</span>
        </>
      ) : (
        <>
          <Upload className="size-6 text-muted-foreground" />
          <span>
            Drag and drop or{' '}
            <button type="button" className="text-primary underline-offset-2 hover:underline" onClick={() => fileInputRef.current?.click()}>
              browse
            </button>
          </span>
          <span className="text-xs text-muted-foreground">{description}</span>
        </>
      )}
    </div>
  )
}
