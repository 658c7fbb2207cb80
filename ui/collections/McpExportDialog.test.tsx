import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { useState } from 'react'
import type { SavedRequest } from '../shell/data/types'

const list = vi.fn<(workspaceId: string, collectionId?: string | null) => Promise<Partial<SavedRequest>[]>>()
vi.mock('../shell/data/api', () => ({ DataApi: { requests: { list: (ws: string, c: string) => list(ws, c) } } }))
const { McpExportDialog } = await import('./McpExportDialog')

const rec = (id: string, name: string, method: string, url: string | null) => ({ id, name, method, url }) as Partial<SavedRequest>
const writeText = vi.fn<(text: string) => Promise<void>>()

beforeEach(() => {
  list.mockReset()
  writeText.mockReset().mockResolvedValue(undefined)
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
})

const copied = () => JSON.parse(writeText.mock.calls.at(-1)![0])

describe('McpExportDialog', { timeout: 30_000 }, () => {
  it('lists the collection’s requests, all selected, and copies the chosen ones as endpoint configuration', async () => {
    list.mockResolvedValue([rec('1', 'List users', 'get', '{{baseUrl}}/users'), rec('2', 'Ping', '', null), rec('3', 'List users', 'POST', 'https://h.test')])
    render(<McpExportDialog open onClose={() => {}} collectionId="c1" workspaceId="w1" />)
    await screen.findByText('Ping')
    expect(list).toHaveBeenCalledWith('w1', 'c1')
    expect(screen.getByTestId('mcp-selection-count')).toHaveTextContent('3 of 3 endpoints selected')
    expect(screen.getByText('ping — (no URL)')).toBeInTheDocument()
    expect(screen.getByText('list_users_2 — https://h.test')).toBeInTheDocument()
    fireEvent.click(screen.getByRole('checkbox', { name: 'Ping' }))
    fireEvent.change(screen.getByTestId('mcp-server-name'), { target: { value: '' } })
    fireEvent.click(screen.getByTestId('mcp-copy-endpoints'))
    await waitFor(() => expect(writeText).toHaveBeenCalledTimes(1))
    expect(copied()).toEqual({
      mcpServers: { '': { command: 'npx', args: [expect.stringMatching(/^tavelin@\d/), 'serve'] } },
      note: '2 endpoints from Tavelin. Add this to your claude_desktop_config.json or .mcp.json',
      endpoints: [
        { name: 'list_users', description: 'GET {{baseUrl}}/users — List users', method: 'GET', url: '{{baseUrl}}/users' },
        { name: 'list_users_2', description: 'POST https://h.test — List users', method: 'POST', url: 'https://h.test' },
      ],
    })
  })

  it('None disables the endpoint copy; All selects every request again', async () => {
    list.mockResolvedValue([rec('1', 'A', 'GET', 'u'), rec('2', 'B', 'GET', 'u')])
    render(<McpExportDialog open onClose={() => {}} collectionId="c1" workspaceId="w1" />)
    await screen.findByText('B')
    fireEvent.click(screen.getByRole('button', { name: 'None' }))
    expect(screen.getByTestId('mcp-copy-endpoints')).toBeDisabled()
    expect(screen.getByTestId('mcp-selection-count')).toHaveTextContent('0 of 2 endpoints selected')
    fireEvent.click(screen.getByRole('button', { name: 'All' }))
    expect(screen.getByTestId('mcp-selection-count')).toHaveTextContent('2 of 2 endpoints selected')
  })

  it('a collection without its own requests shows so, and the Claude configuration still copies', async () => {
    list.mockResolvedValue([])
    render(<McpExportDialog open onClose={() => {}} collectionId="c1" workspaceId="w1" />)
    expect(await screen.findByText('No requests in this collection')).toBeInTheDocument()
    fireEvent.click(screen.getByTestId('mcp-copy-claude'))
    await waitFor(() => expect(writeText).toHaveBeenCalled())
    expect(Object.keys(copied().mcpServers)).toEqual(['tavelin'])
  })

  it('a failed load shows no endpoints of the collection shown before', async () => {
    list.mockResolvedValueOnce([rec('1', 'Secret endpoint', 'GET', 'https://a.test')])
    const { rerender } = render(<McpExportDialog open onClose={() => {}} collectionId="a" workspaceId="w1" />)
    await screen.findByText('Secret endpoint')
    list.mockRejectedValueOnce('no such collection')
    rerender(<McpExportDialog open onClose={() => {}} collectionId="b" workspaceId="w1" />)
    await waitFor(() => expect(list).toHaveBeenCalledTimes(2))
    expect(screen.queryByText('Secret endpoint')).not.toBeInTheDocument()
    expect(screen.getByText('No requests in this collection')).toBeInTheDocument()
    expect(screen.getByTestId('mcp-copy-endpoints')).toBeDisabled()
  })

  it('reads "Copied!" on both buttons for two seconds after a write that succeeds, never after one that fails', async () => {
    list.mockResolvedValue([rec('1', 'A', 'GET', 'u')])
    render(<McpExportDialog open onClose={() => {}} collectionId="c1" workspaceId="w1" />)
    await screen.findByText('A')
    writeText.mockRejectedValueOnce(new Error('denied'))
    fireEvent.click(screen.getByTestId('mcp-copy-claude'))
    await act(async () => {})
    expect(screen.queryByText('Copied!')).not.toBeInTheDocument()
    vi.useFakeTimers()
    try {
      fireEvent.click(screen.getByTestId('mcp-copy-endpoints'))
      await act(async () => {})
      expect(screen.getAllByText('Copied!')).toHaveLength(2)
      act(() => vi.advanceTimersByTime(1999))
      expect(screen.getAllByText('Copied!')).toHaveLength(2)
      act(() => vi.advanceTimersByTime(1))
      expect(screen.queryByText('Copied!')).not.toBeInTheDocument()
    } finally {
      vi.useRealTimers()
    }
  })

  it('takes the focus and keeps it inside, closes on Escape and gives the focus back to what opened it', async () => {
    list.mockResolvedValue([rec('1', 'A', 'GET', 'u')])
    function Opener() {
      const [open, setOpen] = useState(false)
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>Export</button>
          <McpExportDialog open={open} onClose={() => setOpen(false)} collectionId="c1" workspaceId="w1" />
        </>
      )
    }
    render(<Opener />)
    const opener = screen.getByRole('button', { name: 'Export' })
    opener.focus()
    fireEvent.click(opener)
    await screen.findByText('A')
    const dialog = screen.getByTestId('mcp-export-dialog')
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true))
    expect(opener.closest('[aria-hidden="true"]') ?? opener.closest('[data-aria-hidden]')).not.toBeNull()
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' })
    expect(screen.queryByTestId('mcp-export-dialog')).toBeNull()
    await waitFor(() => expect(opener).toHaveFocus())
  })

  it('closes from the dimmed area and the buttons, not from a click inside; lists nothing without a workspace', async () => {
    list.mockResolvedValue([])
    const onClose = vi.fn()
    render(<McpExportDialog open onClose={onClose} collectionId="c1" workspaceId="" />)
    fireEvent.click(screen.getByTestId('mcp-export-dialog'))
    expect(onClose).not.toHaveBeenCalled()
    fireEvent.click(screen.getByTestId('mcp-export-overlay'))
    fireEvent.click(screen.getByRole('button', { name: 'Close' }))
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))
    expect(onClose).toHaveBeenCalledTimes(3)
    expect(list).not.toHaveBeenCalled()
  })
})
