import { useState } from 'react'
import { act, fireEvent, render, screen, within } from '@testing-library/react'
import { VariableInput } from './VariableInput'

const variables = [
  { key: 'host', value: 'h.test', enabled: true },
  { key: 'hook', value: '', enabled: true },
]

function Field() {
  const [value, setValue] = useState('')
  return <VariableInput aria-label="Field" value={value} onChange={setValue} variables={variables} />
}

const frame = () => act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))))

async function typeInto(text: string) {
  const field = screen.getByLabelText('Field') as HTMLInputElement
  field.focus()
  fireEvent.change(field, { target: { value: text, selectionStart: text.length } })
  await frame()
  return field
}

const selected = () =>
  within(screen.getByTestId('variable-suggestions'))
    .getAllByRole('option')
    .filter((o) => o.getAttribute('aria-selected') === 'true')
    .map((o) => o.textContent)

describe('VariableInput completion', () => {
  it('lists the matching variables; the arrows move the highlight and Enter inserts it', async () => {
    render(<Field />)
    const field = await typeInto('{{ho')
    expect(within(screen.getByRole('listbox')).getAllByRole('option').map((o) => o.textContent)).toEqual(['hosth.test', 'hook(empty)'])
    expect(selected()).toEqual(['hosth.test'])
    fireEvent.keyDown(field, { key: 'ArrowDown' })
    expect(selected()).toEqual(['hook(empty)'])
    fireEvent.keyDown(field, { key: 'ArrowDown' })
    expect(selected()).toEqual(['hook(empty)'])
    fireEvent.keyDown(field, { key: 'Enter' })
    expect(field.value).toBe('{{hook}}')
    expect(screen.queryByTestId('variable-suggestions')).toBeNull()
  })

  it('a click on an option inserts it and keeps the focus in the field', async () => {
    render(<Field />)
    const field = await typeInto('x {{')
    fireEvent.mouseDown(screen.getByRole('option', { name: /^host/ }))
    fireEvent.click(screen.getByRole('option', { name: /^host/ }))
    expect(field.value).toBe('x {{host}}')
    expect(field).toHaveFocus()
  })

  it('Escape closes the list and leaves the text', async () => {
    render(<Field />)
    const field = await typeInto('{{h')
    fireEvent.keyDown(field, { key: 'Escape' })
    expect(screen.queryByRole('listbox')).toBeNull()
    expect(field.value).toBe('{{h')
  })
})

describe('VariableInput box', () => {
  // The field's box contains its size and layout, so it must carry the
  // field's own height (or it collapses), and the completion list must not
  // be placed from inside it.
  it.each([
    ['', 'h-9'],
    ['h-8 text-xs', 'h-8'],
    ['flex-1', 'h-9'],
  ])('with classes "%s" the box has the height %s', (className, height) => {
    render(<VariableInput aria-label="Field" className={className} value="" onChange={() => {}} variables={variables} />)
    const box = screen.getByTestId('variable-field')
    expect(box).toHaveClass('[contain:size_layout]', height)
    expect(box).toContainElement(screen.getByLabelText('Field'))
  })

  it('draws the completion list in the document body, outside the field box', async () => {
    render(<Field />)
    await typeInto('{{h')
    const list = screen.getByTestId('variable-suggestions')
    expect(screen.getByTestId('variable-field')).not.toContainElement(list)
    expect(list.parentElement).toBe(document.body)
  })
})
