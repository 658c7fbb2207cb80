import { render, screen, within } from '@testing-library/react'
import { ResponsePanel, type ResponsePanelProps } from './ResponsePanel'

const ok = { status: 200, statusText: 'OK', headers: { 'content-type': 'text/plain' }, body: 'fine', size: 4, duration: 42 }
const failed = { status: 0, statusText: '', headers: {}, body: '', size: 0, duration: 0, error: 'Connection error: refused' }
const NOTES = ['Pre-request script failed: Script timed out after 5 seconds', 'The history entry was not saved: database or disk is full']

function panel(props: Partial<ResponsePanelProps>) {
  return render(<ResponsePanel response={null} isLoading={false} onDeleteSchema={() => {}} {...props} />)
}

describe('the notes of a send beside its response', () => {
  it.each<[string, Partial<ResponsePanelProps>]>([
    ['an answer', { response: ok }],
    ['a transfer failure', { response: failed }],
    ['a send under way', { isLoading: true, onCancel: () => {} }],
  ])('show with %s, one line each, and leave the rest of the panel in place', (_name, props) => {
    panel({ ...props, notes: NOTES })
    const notes = screen.getByTestId('send-notes')
    expect(within(notes).getAllByRole('listitem').map((li) => li.textContent)).toEqual(NOTES)
    expect(screen.getByTestId('response-panel')).toContainElement(notes)
    if (props.response === ok) expect(screen.getByTestId('status-row')).toHaveTextContent('OK')
    if (props.response === failed) expect(screen.getByTestId('response-error')).toHaveTextContent('Connection error: refused')
    if (props.isLoading) expect(screen.getByRole('button', { name: 'Cancel' })).toBeEnabled()
  })

  it('show nothing without notes', () => {
    panel({ response: ok, notes: [] })
    expect(screen.queryByTestId('send-notes')).toBeNull()
  })
})
