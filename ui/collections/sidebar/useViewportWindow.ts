// Which rows of a long list fall inside the scroll area around it. The list
// re-renders only when the window crosses a row boundary, not on every
// scroll event.
import { useLayoutEffect, useRef, useState } from 'react'
import { ROW_HEIGHT, rowWindow } from './rows'

// Before the first measurement, and where there is no layout (tests), draw
// as many rows as a window can show.
const fallbackHeight = () => (typeof window !== 'undefined' && window.innerHeight > 0 ? window.innerHeight : 800)

export function useViewportWindow(count: number) {
  const ref = useRef<HTMLDivElement>(null)
  const [view, setView] = useState(() => ({ top: 0, height: fallbackHeight() }))

  useLayoutEffect(() => {
    const list = ref.current
    if (!list) return
    const viewport = list.closest<HTMLElement>('[data-radix-scroll-area-viewport]') ?? list.parentElement
    if (!viewport) return
    const measure = () => {
      const offset = viewport.getBoundingClientRect().top - list.getBoundingClientRect().top
      const top = Math.floor(offset / ROW_HEIGHT) * ROW_HEIGHT
      const height = viewport.clientHeight > 0 ? viewport.clientHeight + ROW_HEIGHT : fallbackHeight()
      setView((v) => (v.top === top && v.height === height ? v : { top, height }))
    }
    measure()
    viewport.addEventListener('scroll', measure, { passive: true })
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure)
    resize?.observe(viewport)
    return () => {
      viewport.removeEventListener('scroll', measure)
      resize?.disconnect()
    }
  }, [])

  return { ref, range: rowWindow(count, view.top, view.height) }
}
