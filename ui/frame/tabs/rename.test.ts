import { decideTabRename, renameOptions } from './rename'

describe('decideTabRename', () => {
  it.each([
    ['', 'Tab', 'Req', 'nothing'],
    ['   ', 'Tab', 'Req', 'nothing'],
    ['Tab', 'Tab', 'Req', 'nothing'],
    [' Tab ', 'Tab', 'Req', 'nothing'],
    ['X', null, 'Req', 'nothing'],
    ['Req', 'Tab', 'Req', 'rename-tab'],
    ['New Request', 'Tab', 'New Request', 'prompt'],
    ['New GET Request', 'Tab', 'New GET Request', 'prompt'],
    ['Login', 'Tab', '', 'prompt'],
    ['Login', 'Tab', 'Req', 'prompt'],
  ])('%j on tab %j of request %j → %s', (text, label, requestName, expected) => {
    expect(decideTabRename(text, label, requestName)).toBe(expected)
  })
})

describe('renameOptions', () => {
  it.each([
    ['', 2],
    ['New Request', 2],
    ['New GET Request 2', 2],
    ['New DELETE thing', 2],
    ['Login', 3],
    ['New York', 3],
  ])('request %j gets %i options', (name, count) => {
    expect(renameOptions(name)).toHaveLength(count)
  })

  it('names the request in the first option of the three', () => {
    expect(renameOptions('Login')[0].description).toBe('Update "Login" in sidebar')
  })
})
