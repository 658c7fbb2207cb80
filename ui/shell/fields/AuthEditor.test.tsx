import { render, screen } from '@testing-library/react'
import { AuthEditor } from './AuthEditor'

const bearer = { type: 'bearer', bearer: { token: '{{token}}' } }

describe('AuthEditor', () => {
  it.each([
    ['given variables, marks placeholders in the value fields', [{ key: 'token', value: 't', enabled: true }], 'known'],
    ['without variables, the value fields are plain', undefined, null],
  ])('%s', (_, variables, mark) => {
    render(<AuthEditor auth={bearer} onChange={() => {}} variables={variables} />)
    expect(screen.getByPlaceholderText('Enter bearer token...')).toHaveValue('{{token}}')
    const marked = document.querySelector('[data-variable]')
    expect(marked?.getAttribute('data-variable') ?? null).toBe(mark)
  })

  it.each([
    [{ type: 'none' }, ['No authentication configured for this request']],
    [{ type: 'basic' }, ['Username', 'Password']],
    [{ type: 'api-key' }, ['Key', 'Value', 'Add to']],
    [{}, []],
  ])('%j shows %j', (auth, texts) => {
    render(<AuthEditor auth={auth} onChange={() => {}} />)
    expect(screen.getByRole('combobox', { name: 'Authentication type' })).toBeInTheDocument()
    for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument()
    expect(screen.queryAllByRole('textbox').length + screen.queryAllByPlaceholderText('Password').length).toBe(
      { basic: 2, 'api-key': 2 }[auth.type ?? ''] ?? 0,
    )
  })
})
