import { cutParagraphs, type ParagraphCut } from './markup'

// Grows `parts` one at a time, as a stream does, and checks every step
// against a cut of the whole text made afresh.
function grow(parts: string[]): ParagraphCut {
  let cut: ParagraphCut | null = null
  let text = ''
  for (const part of parts) {
    text += part
    cut = cutParagraphs(text, cut)
    expect([text, cut.paragraphs]).toEqual([text, text.split(/\n{2,}/)])
  }
  return cut!
}

describe('cutting a growing answer into paragraphs', () => {
  it.each<[string, string[]]>([
    ['one letter at a time', [...'one\n\ntwo\nlines\n\n\nthree **b** `c`\n\nfour']],
    ['a run of line feeds that goes on in the next part', ['a\n', '\n', '\n', 'b\n\n', '\n\nc']],
    ['parts that hold whole paragraphs', ['a\n\nb\n\n', 'c\n\nd', '\n\ne']],
    ['an answer that starts with blank lines', ['\n\n', '\n', 'x']],
  ])('%s', (_name, parts) => {
    grow(parts)
  })

  it('starts afresh when the text is not the last one grown', () => {
    const cut = grow(['a\n\nb'])
    expect(cutParagraphs('x\n\ny', cut).paragraphs).toEqual(['x', 'y'])
  })

  it('keeps a finished group of paragraphs as the same array while it stays finished', () => {
    const paragraph = (i: number) => `p${i}\n\n`
    let cut = cutParagraphs(Array.from({ length: 70 }, (_, i) => paragraph(i)).join(''))
    const first = cut.groups[0]
    expect([cut.groups.length, first.length, first[63]]).toEqual([1, 64, 'p63'])
    for (let i = 70; i < 200; i++) cut = cutParagraphs(cut.text + paragraph(i), cut)
    expect(cut.groups[0]).toBe(first)
    expect(cut.groups).toHaveLength(3)
    expect(cut.groups.flat()).toEqual(cut.paragraphs.slice(0, 192))
  })
})
