import { render, screen } from '@testing-library/react'
import type { AuthConfig } from '../data/types'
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

  const cases: Array<[AuthConfig, string[], number]> = [
    [{ type: 'none' }, ['No authentication configured for this request'], 0],
    [{ type: 'basic' }, ['Username', 'Password'], 2],
    [{ type: 'api-key' }, ['Key', 'Value', 'Add to'], 2],
    [{}, [], 0],
  ]
  it.each(cases)('%j shows %j', (auth, texts, fields) => {
    render(<AuthEditor auth={auth} onChange={() => {}} />)
    expect(screen.getByRole('combobox', { name: 'Authentication type' })).toBeInTheDocument()
    for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument()
    expect(screen.queryAllByRole('textbox').length + screen.queryAllByPlaceholderText('Password').length).toBe(fields)
  })
})
