import { useEffect, useRef, useState } from 'react'
import { Check, Copy } from 'lucide-react'
import { Button } from '../../shell/components/ui'

const FEEDBACK_MS = 2000

export interface CopyButtonProps {
  /** The text, or a getter for a text too large to hand around. */
  text: string | (() => Promise<string>)
}

/** Writes `text` to the clipboard and reads "Copied" for two seconds; the write is not awaited. */
export function CopyButton({ text }: CopyButtonProps) {
  const [copied, setCopied] = useState(false)
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])
  const copy = () => {
    const write = (t: string) => void navigator.clipboard?.writeText(t).catch(() => {})
    if (typeof text === 'string') write(text)
    else void text().then(write, () => {})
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
