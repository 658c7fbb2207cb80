import { vi } from 'vitest'
import { render, waitFor } from '@testing-library/react'
import type { RowMetrics } from './text-width'
import { VirtualRows, type RowItem } from './VirtualRows'

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

interface Row extends RowItem {
  layout: string
}

/**
 * A source that keeps one layout, the last one it finished, and answers
 * slices from whichever layout it holds when it answers; each question
 * takes as long as it is told to, and questions run side by side.
 */
function source(totals: Record<string, number>, layoutMs: Record<string, number>, sliceMs: number) {
  let held = ''
  const asked: Array<{ name: string; metrics: RowMetrics | null }> = []
  return {
    asked,
    layout: (name: string) => async (metrics: RowMetrics | null) => {
      asked.push({ name, metrics })
      await sleep(layoutMs[name])
      held = name
      return totals[name]
    },
    fetch: async (from: number, to: number): Promise<Row[]> => {
      await sleep(sliceMs)
      const at = held
      return Array.from({ length: Math.max(0, Math.min(to, totals[at]) - from) }, (_, i) => ({ row: from + i, layout: at }))
    },
  }
}

const rowOf = (r: Row, style: React.CSSProperties) => <div key={r.row} style={style} data-row={r.row} data-layout={r.layout} />

describe('VirtualRows asks its source one question at a time', () => {
  it('draws the rows of the layout it counts, when an earlier layout finishes last', async () => {
    // The first layout takes longest; a slice asked for after the second
    // would be answered from the first one if both ran side by side.
    const s = source({ a: 300, b: 40 }, { a: 120, b: 0 }, 200)
    const { container, rerender } = render(<VirtualRows source="a" layout={s.layout('a')} fetch={s.fetch} renderRow={rowOf} data-testid="rows" />)
    rerender(<VirtualRows source="b" layout={s.layout('b')} fetch={s.fetch} renderRow={rowOf} data-testid="rows" />)
    const list = container.querySelector('[data-testid=rows]') as HTMLElement
    await waitFor(() => expect(list.dataset.rows).toBe('40'))
    await waitFor(() => expect(list.querySelectorAll('[data-row]').length).toBeGreaterThan(0))
    // Long enough for a slice asked for meanwhile to come in too.
    await sleep(250)
    const layouts = new Set(Array.from(list.querySelectorAll<HTMLElement>('[data-row]'), (r) => r.dataset.layout))
    expect([...layouts]).toEqual(['b'])
    expect(list.querySelectorAll('[data-row]').length).toBe(40)
  })

  it('asks for no layout before the font is measured, where a layout engine measures one', async () => {
    // A box 800 px wide whose probe measures 7 px per narrow character: the
    // first layout asked for must already wrap, never one at no width.
    const width = vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.dataset.testid === 'rows' ? 800 : 0
    })
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const sample = this.dataset.class !== undefined ? (this.textContent ?? '') : ''
      return DOMRect.fromRect({ x: 0, y: 0, width: 7 * [...sample].length, height: 0 })
    })
    try {
      const s = source({ a: 100 }, { a: 0 }, 0)
      const { container } = render(<VirtualRows source="a" layout={s.layout('a')} fetch={s.fetch} renderRow={rowOf} data-testid="rows" />)
      await waitFor(() => expect(container.querySelectorAll('[data-row]').length).toBeGreaterThan(0))
      expect(s.asked.length).toBeGreaterThan(0)
      expect(s.asked.map((q) => q.metrics?.width ?? null)).not.toContain(null)
    } finally {
      rect.mockRestore()
      width.mockRestore()
    }
  })
})
