// @vitest-environment node
import { heldBodyUrl } from './held-body'

describe('held bodies', () => {
  it('finds the shell from the development server too', () => {
    expect(heldBodyUrl('a b', 'tavelin-app://localhost')).toBe('tavelin-app://localhost/__tavelin__/body/a%20b')
    expect(heldBodyUrl('h', 'http://localhost:1420')).toBe('tavelin-app://localhost/__tavelin__/body/h')
  })
})
