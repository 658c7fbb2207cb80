import { useEffect, useMemo, useState } from 'react'
import { BodyDoc } from './body-doc'
import type { DocInfo } from './body-core'
import { errorText } from '../../shell/lib/error-text'

/**
 * One `BodyDoc` per body, closed when the body changes or the caller
 * unmounts. With `held` the body is the one the shell holds at its address
 * (`bytes` long) and `text` is not read.
 */
export function useBodyDoc(text: string, held?: { url: string; bytes: number }): BodyDoc {
  const heldUrl = held?.url
  const heldBytes = held?.bytes ?? 0
  const ownText = heldUrl === undefined ? text : ''
  const doc = useMemo(
    () => new BodyDoc(heldUrl !== undefined ? { heldUrl, bytes: heldBytes } : ownText),
    [ownText, heldUrl, heldBytes],
  )
  useEffect(() => () => doc.dispose(), [doc])
  return doc
}

type Opened = { doc: BodyDoc; info: DocInfo | null; failure: string | null }

function useOpened(doc: BodyDoc): Opened | null {
  const [opened, setOpened] = useState<Opened | null>(null)
  useEffect(() => {
    let live = true
    doc.info.then(
      (info) => live && setOpened({ doc, info, failure: null }),
      (err: unknown) => live && setOpened({ doc, info: null, failure: errorText(err) }),
    )
    return () => {
      live = false
    }
  }, [doc])
  return opened && opened.doc === doc ? opened : null
}

/** The doc's info once it is parsed; null until then, and when it could not be read. */
export function useDocInfo(doc: BodyDoc): DocInfo | null {
  return useOpened(doc)?.info ?? null
}

/** Why the doc's body could not be read (a held body no longer held); null otherwise. */
export function useDocFailure(doc: BodyDoc): string | null {
  return useOpened(doc)?.failure ?? null
}

/** Match count of `query` in the doc's display text; null while it is worked out. */
export function useMatchCount(doc: BodyDoc, query: string): number | null {
  const [state, setState] = useState<{ doc: BodyDoc; query: string; count: number } | null>(null)
  useEffect(() => {
    let live = true
    doc.search(query).then(
      (count) => live && setState({ doc, query, count }),
      () => live && setState({ doc, query, count: 0 }),
    )
    return () => {
      live = false
    }
  }, [doc, query])
  return state && state.doc === doc && state.query === query ? state.count : null
}
