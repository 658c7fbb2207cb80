import { useState } from 'react'
import { fireEvent, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { Dialog, DialogContent, DialogDescription, DialogTitle, QuickDialog } from './dialog'
import { Button } from './button'
import { MethodBadge } from './method-badge'
import { StatusBadge } from './status-badge'
import { CountBadge } from './count-badge'
import { LabelTooltip, TooltipProvider } from './tooltip'
import { mergeClasses } from '../../lib/utils'

describe('MethodBadge', () => {
  it.each([
    ['get', 'GET', 'emerald'],
    ['POST', 'POST', 'blue'],
    ['put', 'PUT', 'amber'],
    ['Patch', 'PATCH', 'purple'],
    ['DELETE', 'DELETE', 'red'],
    ['HEAD', 'HEAD', 'zinc'],
    ['TRACE', 'TRACE', 'zinc'],
    ['', '', 'zinc'],
  ])('%j shows %j in %s', (method, text, hue) => {
    const { container } = render(<MethodBadge method={method} />)
    const el = container.firstElementChild!
    expect(el.textContent).toBe(text)
    expect(el.getAttribute('data-hue')).toBe(hue)
    expect(el.className).toContain(`text-${hue}-400`)
  })
})

describe('StatusBadge', () => {
  it.each([
    [0, 'zinc'], [199, 'zinc'], [200, 'emerald'], [299, 'emerald'], [300, 'blue'], [399, 'blue'],
    [400, 'amber'], [499, 'amber'], [500, 'red'], [599, 'red'], [999, 'red'],
  ])('%i is %s', (status, hue) => {
    const { container } = render(<StatusBadge status={status} />)
    expect(container.firstElementChild!.textContent).toBe(String(status))
    expect(container.firstElementChild!.getAttribute('data-hue')).toBe(hue)
  })
})

describe('Button', () => {
  it('a caller height replaces the size height', () => {
    render(<Button className="h-12">Go</Button>)
    const cls = screen.getByRole('button', { name: 'Go' }).className.split(' ')
    expect(cls).toContain('h-12')
    expect(cls).not.toContain('h-9')
  })

  it('asChild lends its classes to the child element', () => {
    render(
      <Button asChild variant="link">
        <a href="#x">Link</a>
      </Button>,
    )
    const link = screen.getByRole('link', { name: 'Link' })
    expect(link.className).toContain('underline-offset-4')
    expect(screen.queryByRole('button')).toBeNull()
  })
})

describe('CountBadge', () => {
  it('shows a count above zero with its caller\'s attributes, nothing at zero', () => {
    const { container, rerender } = render(<CountBadge count={0} data-testid="n" />)
    expect(container).toBeEmptyDOMElement()
    rerender(<CountBadge count={3} data-testid="n" />)
    expect(screen.getByTestId('n')).toHaveTextContent('3')
  })
})

describe('LabelTooltip', () => {
  it('labels its element, or leaves it alone without a label', () => {
    const { rerender } = render(<TooltipProvider><LabelTooltip label={undefined}><button type="button">Go</button></LabelTooltip></TooltipProvider>)
    expect(screen.getByRole('button', { name: 'Go' })).not.toHaveAttribute('data-state')
    rerender(<TooltipProvider><LabelTooltip label="Go there"><button type="button">Go</button></LabelTooltip></TooltipProvider>)
    expect(screen.getByRole('button', { name: 'Go' })).toHaveAttribute('data-state', 'closed')
  })
})

describe('mergeClasses', () => {
  it.each([
    [['px-2', 'px-4'], 'px-4'],
    [['a', false, undefined, 'b'], 'a b'],
    [[{ on: true, off: false }, ['x', ['y']]], 'on x y'],
  ])('%j → %j', (parts, expected) => {
    expect(mergeClasses(...(parts as never[]))).toBe(expected)
  })
})

describe('DialogContent', () => {
  function Example() {
    const [open, setOpen] = useState(false)
    return (
      <>
        <button onClick={() => setOpen(true)}>Open</button>
        <Dialog open={open} onOpenChange={setOpen}>
          <DialogContent data-testid="panel">
            <DialogTitle>Title</DialogTitle>
            <DialogDescription>Text</DialogDescription>
            <input aria-label="Field" />
          </DialogContent>
        </Dialog>
      </>
    )
  }
  const backdrop = () => document.querySelector<HTMLElement>('.fixed.inset-0.bg-black\\/80')

  it('opens over a backdrop that covers the window and takes the pointer', () => {
    render(<Example />)
    fireEvent.click(screen.getByRole('button', { name: 'Open' }))
    expect(screen.getByRole('dialog')).toBeInTheDocument()
    expect(backdrop()).not.toBeNull()
    expect(backdrop()!.style.pointerEvents).toBe('auto')
  })

  // Adding and removing a style sheet on every open and close makes the
  // engine restyle the whole page: the backdrop alone keeps the page still.
  it('adds no style sheet to the document and leaves the page\'s own scrolling alone', () => {
    render(<Example />)
    const sheets = document.querySelectorAll('style').length
    fireEvent.click(screen.getByRole('button', { name: 'Open' }))
    expect(screen.getByRole('dialog')).toBeInTheDocument()
    expect(document.querySelectorAll('style').length).toBe(sheets)
    expect(document.body.hasAttribute('data-scroll-locked')).toBe(false)
  })

  it.each([
    ['a click on the backdrop', (user: ReturnType<typeof userEvent.setup>) => user.click(backdrop()!)],
    ['Escape', (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
  ])('closes on %s, backdrop and all', async (_name, act) => {
    const user = userEvent.setup()
    render(<Example />)
    await user.click(screen.getByRole('button', { name: 'Open' }))
    expect(screen.getByRole('dialog')).toBeInTheDocument()
    await act(user)
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
    expect(backdrop()).toBeNull()
  })
})

describe('QuickDialog', () => {
  function Example({ under = false, onPage = () => {} }: { under?: boolean; onPage?: () => void }) {
    const [open, setOpen] = useState(false)
    const [lower, setLower] = useState(under)
    return (
      <>
        <main data-testid="page">
          <button onClick={() => setOpen(true)}>Open</button>
          <button onClick={onPage}>Page action</button>
        </main>
        <Dialog open={lower} onOpenChange={setLower}>
          <DialogContent data-testid="lower">
            <DialogTitle>Lower</DialogTitle>
            <DialogDescription>Under the quick one</DialogDescription>
            <button onClick={() => setOpen(true)}>Open quick</button>
          </DialogContent>
        </Dialog>
        <QuickDialog open={open} onOpenChange={setOpen} title="Quick" description="A quick dialog">
          <input aria-label="First" />
          <input aria-label="Second" />
        </QuickDialog>
      </>
    )
  }
  const backdrops = () => document.querySelectorAll<HTMLElement>('.fixed.inset-0.bg-black\\/80')
  const quick = () => screen.queryByRole('dialog', { name: 'Quick' })

  it('is a dialog named and described for assistive technology, which sees nothing else while it is open', async () => {
    const user = userEvent.setup()
    render(<Example />)
    const page = screen.getByTestId('page').parentElement!
    await user.click(screen.getByRole('button', { name: 'Open' }))
    const dialog = screen.getByRole('dialog', { name: 'Quick' })
    expect(dialog).toHaveAccessibleDescription('A quick dialog')
    expect(page.getAttribute('aria-hidden')).toBe('true')
    expect(dialog.getAttribute('aria-hidden')).toBeNull()
    await user.keyboard('{Escape}')
    await waitFor(() => expect(quick()).toBeNull())
    expect(page.hasAttribute('aria-hidden')).toBe(false)
  })

  // Either change makes the engine restyle or lay out the whole page at
  // every open and close.
  it("leaves the body's pointer-events alone and puts no focus guards in the document", async () => {
    const user = userEvent.setup()
    render(<Example />)
    await user.click(screen.getByRole('button', { name: 'Open' }))
    expect(quick()).toBeInTheDocument()
    expect(document.body.style.pointerEvents).toBe('')
    expect(document.querySelector('[data-radix-focus-guard]')).toBeNull()
  })

  it('takes the focus and keeps it inside: Tab and Shift+Tab go round its fields and its close button', async () => {
    const user = userEvent.setup()
    render(<Example />)
    await user.click(screen.getByRole('button', { name: 'Open' }))
    const first = screen.getByLabelText('First')
    await waitFor(() => expect(first).toHaveFocus())
    await user.tab()
    expect(screen.getByLabelText('Second')).toHaveFocus()
    await user.tab()
    expect(screen.getByRole('button', { name: 'Close' })).toHaveFocus()
    await user.tab()
    expect(first).toHaveFocus()
    await user.tab({ shift: true })
    expect(screen.getByRole('button', { name: 'Close' })).toHaveFocus()
  })

  it('covers the page with a backdrop that takes the pointer: a press on it closes the dialog and reaches nothing under it', async () => {
    const onPage = vi.fn()
    const user = userEvent.setup()
    render(<Example onPage={onPage} />)
    await user.click(screen.getByRole('button', { name: 'Open' }))
    expect(backdrops()).toHaveLength(1)
    const backdrop = backdrops()[0]
    expect(backdrop.style.pointerEvents).toBe('auto')
    // Drawn after the page, over the whole window, under the panel.
    expect(screen.getByTestId('page').compareDocumentPosition(backdrop) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy()
    expect(backdrop.compareDocumentPosition(quick()!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy()
    await user.click(screen.getByLabelText('Second'))
    expect(quick()).toBeInTheDocument()
    await user.click(backdrop)
    await waitFor(() => expect(quick()).toBeNull())
    expect(backdrops()).toHaveLength(0)
    expect(onPage).not.toHaveBeenCalled()
  })

  it.each([
    ['Escape', (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
    ['its close button', (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole('button', { name: 'Close' }))],
  ])('closes on %s', async (_name, act) => {
    const user = userEvent.setup()
    render(<Example />)
    await user.click(screen.getByRole('button', { name: 'Open' }))
    await act(user)
    await waitFor(() => expect(quick()).toBeNull())
  })

  it("over the kit's dialog it takes the focus, and Escape closes only the quick dialog", async () => {
    const user = userEvent.setup()
    render(<Example under />)
    await user.click(screen.getByRole('button', { name: 'Open quick' }))
    await waitFor(() => expect(screen.getByLabelText('First')).toHaveFocus())
    await user.tab()
    expect(screen.getByLabelText('Second')).toHaveFocus()
    await user.keyboard('{Escape}')
    await waitFor(() => expect(quick()).toBeNull())
    expect(screen.getByRole('dialog', { name: 'Lower' })).toBeInTheDocument()
    await user.keyboard('{Escape}')
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Lower' })).toBeNull())
  })
})
