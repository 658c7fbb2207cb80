// The JSON tree drawn line by line. Each container keeps its own open flag
// (in the body model); containers below depth 4 start collapsed.
import { useCallback, useRef, useState } from 'react'
import type { BodyDoc } from './body-doc'
import { BodyFailure } from './BodyStates'
import { itemLabel, LineKind, type TreeRow } from './body-core'
import type { RowMetrics } from './text-width'
import { VirtualRows } from './VirtualRows'
import { errorText } from '../../shell/lib/error-text'

const SCALAR_CLASS: Record<string, string> = {
  null: 'text-zinc-500',
  boolean: 'text-amber-400',
  number: 'text-blue-400',
  string: 'text-emerald-400',
  other: '',
}

function Key({ name }: { name?: string }) {
  if (name === undefined) return null
  return (
    <>
      <span className="text-purple-400">"{name}"</span>
      <span className="text-muted-foreground">: </span>
    </>
  )
}

function Comma({ show }: { show: boolean }) {
  return show ? <span className="text-muted-foreground">,</span> : null
}

export function TreeRows({ doc }: { doc: BodyDoc }) {
  const [version, setVersion] = useState(0)
  const [failure, setFailure] = useState<string | null>(null)
  // A toggle answers the row count at the width last laid out: the layout
  // that follows it at that same width takes it instead of asking again.
  // Only while no layout is on its way, so the count is surely at that width.
  const laidAt = useRef({ metrics: null as RowMetrics | null, toggled: null as number | null, laying: 0 })
  const layout = useCallback(
    (metrics: RowMetrics | null) => {
      const last = laidAt.current
      const toggled = last.toggled
      last.toggled = null
      if (toggled !== null && last.metrics === metrics) return Promise.resolve(toggled)
      last.metrics = metrics
      last.laying++
      const done = () => void last.laying--
      const laid = doc.treeLayout(metrics ?? Infinity)
      laid.then(done, done)
      return laid
    },
    [doc],
  )
  const fetch = useCallback((from: number, to: number) => doc.treeSlice(from, to), [doc])
  const toggle = (line: number, expand?: boolean) => {
    doc.toggle(line, expand).then(
      (total) => {
        if (laidAt.current.laying === 0) laidAt.current.toggled = total
        setVersion((v) => v + 1)
      },
      (err: unknown) => setFailure(errorText(err)),
    )
  }

  const render = (r: TreeRow, style: React.CSSProperties) => {
    const bracket = r.type === 'array' ? ['[', ']'] : ['{', '}']
    let body: React.ReactNode
    if (r.kind === LineKind.Scalar) {
      body = (
        <>
          <Key name={r.key} />
          <span className={SCALAR_CLASS[r.type]}>{r.type === 'string' ? `"${r.text}"` : r.text}</span>
          <Comma show={r.comma} />
        </>
      )
    } else if (r.kind === LineKind.Empty) {
      body = (
        <>
          <Key name={r.key} />
          <span className="text-muted-foreground">{bracket.join('')}</span>
          <Comma show={r.comma} />
        </>
      )
    } else if (r.kind === LineKind.Open) {
      body = (
        <>
          <span className="cursor-pointer hover:bg-accent/50" data-tree-toggle="" onClick={() => toggle(r.line)}>
            <Key name={r.key} />
            <span className="text-muted-foreground">{r.collapsed ? '▶' : '▼'} </span>
            <span>{bracket[0]}</span>
          </span>
          {r.collapsed && (
            <>
              <span
                className="mx-[1ch] cursor-pointer rounded bg-muted px-1 text-[10px] text-muted-foreground hover:bg-accent"
                data-tree-badge=""
                onClick={() => toggle(r.line, true)}
              >
                {itemLabel(r.type === 'array' ? 'array' : 'object', r.count)}
              </span>
              <span>{bracket[1]}</span>
              <Comma show={r.comma} />
            </>
          )}
        </>
      )
    } else {
      body = (
        <>
          <span>{bracket[1]}</span>
          <Comma show={r.comma} />
        </>
      )
    }
    return (
      <div key={r.line} style={style} className="flex" data-tree-line={r.line} data-depth={r.depth}>
        {Array.from({ length: r.depth }, (_, i) => (
          <span key={i} className="w-[2ch] shrink-0 border-l border-border/60" />
        ))}
        <div className="min-w-0 flex-1 overflow-hidden break-all whitespace-break-spaces [line-break:anywhere]">{body}</div>
      </div>
    )
  }

  if (failure !== null) {
    return <BodyFailure message={failure} />
  }
  return <VirtualRows source={version} key={doc.id} layout={layout} fetch={fetch} renderRow={render} data-testid="json-tree" />
}
