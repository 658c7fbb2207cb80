import { render, screen } from '@testing-library/react'
import { StatusLine } from './StatusLine'

const ok = { status: 200, statusText: 'OK', headers: {}, body: '', size: 1280, duration: 1235 }

describe('StatusLine', () => {
  it.each([
    [0, null],
    [1, '1 tab'],
    [2, '2 tabs'],
  ])('with %i tabs shows %j', (count, text) => {
    render(<StatusLine response={null} pendingChanges={null} tabCount={count} environmentName={null} />)
    if (text) expect(screen.getByTestId('tab-count').textContent).toBe(text)
    else expect(screen.queryByTestId('tab-count')).toBeNull()
    expect(screen.getByText('Ready')).toBeInTheDocument()
    expect(screen.getByText('No Environment')).toBeInTheDocument()
  })

  it.each([
    [200, 'text-emerald-400'],
    [302, 'text-amber-400'],
    [404, 'text-red-400'],
  ])('status %i is drawn with %s', (status, cls) => {
    render(<StatusLine response={{ ...ok, status, statusText: 'X' }} pendingChanges={null} tabCount={0} environmentName="Prod" />)
    expect(screen.getByText(`Status: ${status} X`).className).toContain(cls)
    expect(screen.getByText('Time: 1.24 s')).toBeInTheDocument()
    expect(screen.getByText('Size: 1.3 KB')).toBeInTheDocument()
    expect(screen.getByText('Prod')).toBeInTheDocument()
  })

  it('a failed transfer shows only the error', () => {
    render(<StatusLine response={{ ...ok, status: 0, error: 'Connection error: refused' }} pendingChanges={3} tabCount={0} environmentName={null} />)
    expect(screen.getByText('Error: Connection error: refused')).toBeInTheDocument()
    expect(screen.queryByText(/Status:/)).toBeNull()
    expect(screen.getByText('3 pending')).toBeInTheDocument()
  })

  it.each([
    ['with no response, in place of Ready', null, []],
    ['before the shown response', ok, ['Status: 200 OK']],
  ])('a failed action shows %s', (_, response, also) => {
    render(<StatusLine response={response} pendingChanges={null} tabCount={0} environmentName={null} failure="Save failed: disk full" />)
    expect(screen.getByTestId('status-failure')).toHaveTextContent('Save failed: disk full')
    expect(screen.queryByText('Ready')).toBeNull()
    for (const text of also) expect(screen.getByText(text)).toBeInTheDocument()
  })
})
