import { useEffect, useMemo, useState } from 'react'
import { BodyDoc } from './body-doc'
import type { DocInfo } from './body-core'

/** One `BodyDoc` per body text, closed when the text changes or the caller unmounts. */
export function useBodyDoc(text: string): BodyDoc {
  const doc = useMemo(() => new BodyDoc(text), [text])
  useEffect(() => () => doc.dispose(), [doc])
  return doc
}

/** The doc's info once it is parsed; null until then. */
export function useDocInfo(doc: BodyDoc): DocInfo | null {
  const [info, setInfo] = useState<{ doc: BodyDoc; info: DocInfo } | null>(null)
  useEffect(() => {
    let live = true
    void doc.info.then((i) => {
      if (live) setInfo({ doc, info: i })
    })
    return () => {
      live = false
    }
  }, [doc])
  return info && info.doc === doc ? info.info : null
}

/** Match count of `query` in the doc's display text; null while it is worked out. */
export function useMatchCount(doc: BodyDoc, query: string): number | null {
  const [state, setState] = useState<{ doc: BodyDoc; query: string; count: number } | null>(null)
  useEffect(() => {
    let live = true
    void doc.search(query).then((count) => {
      if (live) setState({ doc, query, count })
    })
    return () => {
      live = false
    }
  }, [doc, query])
  return state && state.doc === doc && state.query === query ? state.count : null
}
