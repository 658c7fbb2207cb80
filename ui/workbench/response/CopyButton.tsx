import { useEffect, useRef, useState } from 'react'
import { Check, Copy } from 'lucide-react'
import { Button } from '../../shell/components/ui'

const FEEDBACK_MS = 2000

export interface CopyButtonProps {
  /**
   * The text, or a getter for a text too large to hand around; a getter may
   * answer it as a Blob, which reaches the clipboard without ever being a
   * string on the page's thread.
   */
  text: string | (() => Promise<string | Blob>)
}

const asBlob = (v: string | Blob) => (typeof v === 'string' ? new Blob([v], { type: 'text/plain' }) : v)
const asText = (v: string | Blob) => (typeof v === 'string' ? Promise.resolve(v) : v.text())

/**
 * Writes a text that is still being fetched: as a clipboard item whose
 * content is the pending Blob where the platform has them (the write is then
 * made within the click, as the engine asks), else as text once it is there.
 */
function writeLater(pending: Promise<string | Blob>): void {
  const writeText = () => pending.then(asText).then((t) => navigator.clipboard?.writeText(t))
  if (typeof ClipboardItem !== 'undefined' && navigator.clipboard?.write) {
    navigator.clipboard
      .write([new ClipboardItem({ 'text/plain': pending.then(asBlob) })])
      .catch(writeText)
      .catch(() => {})
    return
  }
  void writeText().catch(() => {})
}

/** Writes `text` to the clipboard and reads "Copied" for two seconds; the write is not awaited. */
export function CopyButton({ text }: CopyButtonProps) {
  const [copied, setCopied] = useState(false)
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])
  const copy = () => {
    if (typeof text === 'string') void navigator.clipboard?.writeText(text).catch(() => {})
    else writeLater(text())
    setCopied(true)
    clearTimeout(timer.current)
    timer.current = setTimeout(() => setCopied(false), FEEDBACK_MS)
  }
  return (
    <Button variant="ghost" size="sm" className="h-7 gap-1 px-2 text-xs" onClick={copy}>
      {copied ? <Check className="size-3.5 text-emerald-400" /> : <Copy className="size-3.5" />}
      <span className={copied ? 'text-emerald-400' : undefined}>{copied ? 'Copied' : 'Copy'}</span>
    </Button>
  )
}
