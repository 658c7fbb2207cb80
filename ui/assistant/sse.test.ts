import { describe, expect, it } from 'vitest'
import { SseLineParser } from './sse'

function parse(pieces: string[], flush = true) {
  const seen: unknown[] = []
  const counts: number[] = []
  const p = new SseLineParser((v) => seen.push(v))
  for (const piece of pieces) {
    p.feed(piece)
    counts.push(seen.length)
  }
  if (flush) p.flush()
  return { seen, counts }
}

describe('SseLineParser', () => {
  it.each([
    ['one event over three pieces, handled after the piece that ends it', ['data: {"a"', ':1}\n', '\n'], [{ a: 1 }], [0, 0, 1]],
    ['two events in one piece, in order', ['data: 1\n\ndata: 2\n\n'], [1, 2], [2]],
    ['data: with and without the space', ['data:{"x":1}\n\ndata: {"x":2}\n\n'], [{ x: 1 }, { x: 2 }], [2]],
    ['an event with only an event line is ignored', ['event: ping\n\ndata: 3\n\n'], [3], [1]],
    ['two data lines are joined by a line feed', ['data: [1,\ndata: 2]\n\n'], [[1, 2]], [1]],
    ['other fields are ignored', ['id: 4\nevent: x\n: comment\ndata: "v"\n\n'], ['v'], [1]],
    ['a broken event is dropped, the next one still handled', ['data: {nope\n\ndata: 5\n\n'], [5], [1]],
    ['an empty data line is no event', ['data:\n\ndata: 6\n\n'], [6], [1]],
    ['a final event without its empty line waits for the flush', ['data: 7\n\ndata: 8'], [7, 8], [1]],
    ['white space left at the end is no event', ['data: 9\n\n  \n'], [9], [1]],
  ])('%s', (_name, pieces, events, counts) => {
    const got = parse(pieces)
    expect(got.seen).toEqual(events)
    expect(got.counts).toEqual(counts)
  })

  it('a handler that throws costs only its event', () => {
    const seen: unknown[] = []
    const p = new SseLineParser((v) => {
      if (v === 1) throw new Error('handler fault')
      seen.push(v)
    })
    p.feed('data: 1\n\ndata: 2\n\n')
    expect(seen).toEqual([2])
  })
})
