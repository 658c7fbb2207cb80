import { fireEvent, render, screen } from '@testing-library/react'
import { useState } from 'react'
import { describe, expect, it } from 'vitest'
import { BodyEditor } from './BodyEditor'
import { ScriptEditor } from './ScriptEditor'

function Script() {
  const [value, setValue] = useState('')
  return <ScriptEditor value={value} onChange={setValue} />
}

// Keys typed without a pause: each lands where the caret is at that moment,
// so the caret must have moved past the spaces before the next key arrives.
function typeAt(el: HTMLTextAreaElement, text: string) {
  const at = el.selectionStart
  fireEvent.change(el, { target: { value: el.value.slice(0, at) + text + el.value.slice(el.selectionEnd) } })
  el.setSelectionRange(at + text.length, at + text.length)
}

describe('Tab in the editors', () => {
  it.each([
    ['script', () => render(<Script />), 'Pre-request script'],
  ])('in the %s editor, keys right after Tab land after the spaces', (_, mount, label) => {
    mount()
    const el = screen.getByLabelText(label) as HTMLTextAreaElement
    typeAt(el, 'a;')
    el.setSelectionRange(1, 1)
    fireEvent.keyDown(el, { key: 'Tab' })
    // No frame passes before the next keys.
    typeAt(el, '\n')
    typeAt(el, 'b')
    expect(el.value).toBe('a  \nb;')
  })

  it('replaces a selection with the spaces and leaves the caret after them', () => {
    render(<Script />)
    const el = screen.getByLabelText('Pre-request script') as HTMLTextAreaElement
    typeAt(el, 'abcd')
    el.setSelectionRange(1, 3)
    fireEvent.keyDown(el, { key: 'Tab' })
    expect(el.value).toBe('a  d')
    expect([el.selectionStart, el.selectionEnd]).toEqual([3, 3])
  })

  it('the body editor inserts the same way', () => {
    function Body() {
      const [value, setValue] = useState('xy')
      return <BodyEditor value={value} onChange={setValue} />
    }
    render(<Body />)
    const el = document.querySelector('textarea') as HTMLTextAreaElement
    el.setSelectionRange(1, 1)
    fireEvent.keyDown(el, { key: 'Tab' })
    expect(el.value).toBe('x  y')
    expect(el.selectionStart).toBe(3)
  })
})
