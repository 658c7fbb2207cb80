import { fireEvent, render, screen, waitFor } from '@testing-library/react'
import { CopyButton } from './CopyButton'

function clipboard(over: Record<string, unknown> = {}) {
  const fake = { writeText: vi.fn(async () => {}), write: vi.fn(async () => {}), ...over }
  Object.defineProperty(navigator, 'clipboard', { value: fake, configurable: true })
  return fake
}

afterEach(() => vi.unstubAllGlobals())

describe('CopyButton', () => {
  it('writes a large body as a clipboard item holding the pending Blob, within the click', async () => {
    const items: Array<Record<string, Promise<Blob>>> = []
    vi.stubGlobal(
      'ClipboardItem',
      class {
        constructor(parts: Record<string, Promise<Blob>>) {
          items.push(parts)
        }
      },
    )
    const fake = clipboard()
    render(<CopyButton text={async () => new Blob(['{"big":1}'])} />)
    fireEvent.click(screen.getByRole('button'))
    expect(fake.write).toHaveBeenCalledOnce()
    expect(await (await items[0]['text/plain']).text()).toBe('{"big":1}')
    expect(fake.writeText).not.toHaveBeenCalled()
    expect(screen.getByText('Copied')).toBeInTheDocument()
  })

  it.each([
    ['without clipboard items', false],
    ['when writing the item fails', true],
  ])('falls back to the text %s', async (_name, withItems) => {
    if (withItems) vi.stubGlobal('ClipboardItem', class {})
    const fake = clipboard({ write: vi.fn(async () => Promise.reject(new Error('not allowed'))) })
    render(<CopyButton text={async () => new Blob(['plain'])} />)
    fireEvent.click(screen.getByRole('button'))
    await waitFor(() => expect(fake.writeText).toHaveBeenCalledWith('plain'))
  })
})
