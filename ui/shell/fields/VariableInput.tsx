// A single-line field that marks `{{name}}` placeholders and completes
// variable names. The highlight layer lies over the field, ignores the
// pointer and follows its horizontal scrolling.
import { createPortal } from 'react-dom'
import { forwardRef, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type InputHTMLAttributes } from 'react'
import type { KeyValueRow } from '../data/types'
import { Command, CommandGroup, CommandItem, CommandList } from '../components/ui'
import { cn } from '../lib/utils'
import { completionContext, highlightSegments, insertVariable, suggestionsFor, type CompletionContext } from './variables'

export interface VariableInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange'> {
  value: string
  onChange: (value: string) => void
  variables: KeyValueRow[]
  className?: string
}

const CLOSE_AFTER_BLUR_MS = 150
/** The list box's value of the option at `index`; names may repeat, indexes do not. */
const optionValue = (index: number) => `${index}`
const SIZING = /^(w-|min-w-|max-w-|flex|basis-|grow|shrink)/
const TEXT_SIZE = /^text-(xs|sm|base|lg|xl|\d?xl|\[)/
const HEIGHT = /^h-/

/** Splits the caller's classes: sizing goes to the outer box, the rest to the field; the outer box takes the field's height too. */
function splitClasses(className = ''): { outer: string; field: string; size: string; height: string } {
  const outer: string[] = []
  const field: string[] = []
  for (const c of className.split(/\s+/).filter(Boolean)) (SIZING.test(c) ? outer : field).push(c)
  return {
    outer: outer.join(' '),
    field: field.join(' '),
    size: field.find((c) => TEXT_SIZE.test(c)) ?? 'text-sm',
    height: field.find((c) => HEIGHT.test(c)) ?? 'h-9',
  }
}

export const VariableInput = forwardRef<HTMLInputElement, VariableInputProps>(function VariableInput(
  { value, onChange, variables, className, onKeyDown, onBlur, onScroll, type, ...rest },
  ref,
) {
  const input = useRef<HTMLInputElement>(null)
  useImperativeHandle(ref, () => input.current as HTMLInputElement)
  const layer = useRef<HTMLDivElement>(null)
  const [open, setOpen] = useState(false)
  const [suggestions, setSuggestions] = useState<KeyValueRow[]>([])
  const [highlighted, setHighlighted] = useState(0)
  const [position, setPosition] = useState({ left: 0, top: 0 })
  const caret = useRef(0)
  const context = useRef<CompletionContext | null>(null)
  const blurTimer = useRef<ReturnType<typeof setTimeout>>(undefined)
  useEffect(() => () => clearTimeout(blurTimer.current), [])

  const classes = splitClasses(className)
  const masked = type === 'password'

  const syncScroll = () => {
    if (layer.current && input.current) layer.current.scrollLeft = input.current.scrollLeft
  }

  const refresh = useCallback(
    (text: string, at: number) => {
      caret.current = at
      const ctx = completionContext(text, at)
      context.current = ctx
      const list = ctx ? suggestionsFor(variables, ctx.filter) : []
      setSuggestions(list)
      setHighlighted(0)
      if (list.length > 0 && input.current) {
        const box = input.current.getBoundingClientRect()
        if (!open) setPosition({ left: box.left, top: box.bottom + 4 })
        setOpen(true)
      } else setOpen(false)
    },
    [variables, open],
  )

  const after = (fn: () => void) => requestAnimationFrame(fn)

  const choose = (name: string) => {
    const ctx = context.current
    if (!ctx) return
    const next = insertVariable(value, ctx, name)
    onChange(next.text)
    setOpen(false)
    after(() => {
      const el = input.current
      if (!el) return
      el.focus()
      el.setSelectionRange(next.caret, next.caret)
      caret.current = next.caret
      syncScroll()
    })
  }

  const segments = useMemo(() => (masked || value === '' ? [] : highlightSegments(value, variables)), [masked, value, variables])

  return (
    // The box has the field's height and takes its width from its place, so
    // its size and layout can be contained: a new value or new marks lay out
    // these two boxes alone, even when other parts of the window change in
    // the same frame (a tab switch changes the value, the marks, the tabs
    // and the sidebar at once). The completion list is drawn in the
    // document's body, since a contained box would become the origin of its
    // fixed position.
    <div className={cn('relative min-w-0 [contain:size_layout]', classes.height, classes.outer)} data-testid="variable-field">
      <input
        ref={input}
        {...rest}
        type={type}
        value={value}
        autoComplete="off"
        className={cn(
          'flex h-9 w-full rounded-md border border-input bg-transparent px-3 py-1 font-mono shadow-sm outline-none placeholder:text-muted-foreground focus-visible:ring-1 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50',
          classes.size,
          classes.field,
        )}
        style={{ caretColor: 'var(--color-foreground, currentColor)' }}
        onChange={(e) => {
          const el = e.target
          onChange(el.value)
          after(() => refresh(el.value, el.selectionStart ?? el.value.length))
          syncScroll()
        }}
        onSelect={(e) => {
          const el = e.currentTarget
          refresh(el.value, el.selectionStart ?? 0)
          syncScroll()
        }}
        onClick={(e) => refresh(e.currentTarget.value, e.currentTarget.selectionStart ?? 0)}
        onScroll={(e) => {
          syncScroll()
          onScroll?.(e)
        }}
        onBlur={(e) => {
          clearTimeout(blurTimer.current)
          blurTimer.current = setTimeout(() => setOpen(false), CLOSE_AFTER_BLUR_MS)
          onBlur?.(e)
        }}
        onKeyDown={(e) => {
          if (open) {
            if (e.key === 'ArrowDown') {
              e.preventDefault()
              setHighlighted((h) => Math.min(h + 1, suggestions.length - 1))
              return
            }
            if (e.key === 'ArrowUp') {
              e.preventDefault()
              setHighlighted((h) => Math.max(h - 1, 0))
              return
            }
            if (e.key === 'Enter' || e.key === 'Tab') {
              e.preventDefault()
              const pick = suggestions[highlighted]
              if (pick) choose(pick.key)
              return
            }
            if (e.key === 'Escape') {
              e.preventDefault()
              setOpen(false)
              return
            }
          }
          onKeyDown?.(e)
          syncScroll()
        }}
      />
      {segments.length > 0 && (
        <div
          ref={layer}
          aria-hidden
          className={cn('pointer-events-none absolute inset-0 flex items-center overflow-hidden px-3 font-mono whitespace-pre', classes.size)}
          data-testid="variable-layer"
        >
          <span className="text-transparent">
            {segments.map((s, i) =>
              s.known === undefined ? (
                <span key={i}>{s.text}</span>
              ) : (
                <span
                  key={i}
                  data-variable={s.known ? 'known' : 'unknown'}
                  className="-mx-px rounded-[3px] px-px"
                  style={
                    s.known
                      ? { color: 'rgb(52, 211, 153)', background: 'rgba(52, 211, 153, 0.15)' }
                      : { color: 'rgb(251, 146, 60)', background: 'rgba(251, 146, 60, 0.15)' }
                  }
                >
                  {s.text}
                </span>
              ),
            )}
          </span>
        </div>
      )}
      {open &&
        suggestions.length > 0 &&
        createPortal(
          // The kit's list box; the keys stay with the field, which moves the
          // highlight, so the list only draws it and takes the pointer.
          <Command
            shouldFilter={false}
            value={optionValue(highlighted)}
            onValueChange={(v) => {
              const i = Number.parseInt(v, 10)
              if (Number.isInteger(i)) setHighlighted(i)
            }}
            className="fixed z-50 size-auto min-w-56 overflow-visible border p-1 shadow-md"
            style={{ left: position.left, top: position.top }}
            label="Environment Variables"
            data-testid="variable-suggestions"
          >
            <CommandList>
              <CommandGroup heading="Environment Variables" className="p-0 [&_[cmdk-group-heading]]:py-1 [&_[cmdk-group-heading]]:text-[10px]">
                {suggestions.map((v, i) => (
                  <CommandItem
                    key={`${v.key}-${i}`}
                    value={optionValue(i)}
                    className="py-1 text-xs"
                    onMouseDown={(e) => e.preventDefault()}
                    onSelect={() => choose(v.key)}
                  >
                    <span className="rounded bg-emerald-500/15 px-1 font-mono text-emerald-400">{v.key}</span>
                    <span className="truncate text-muted-foreground">{v.value === '' ? '(empty)' : v.value}</span>
                  </CommandItem>
                ))}
              </CommandGroup>
            </CommandList>
          </Command>,
          document.body,
        )}
    </div>
  )
})
