import { environmentColor, type EnvironmentColor } from './color'

describe('environmentColor', () => {
  it.each<[string | null | undefined, EnvironmentColor]>([
    ['Production', 'red'],
    ['prod-eu', 'red'],
    ['Pre-Prod Tests', 'red'],
    ['Staging', 'amber'],
    ['STAGE', 'amber'],
    ['Development', 'emerald'],
    ['dev', 'emerald'],
    ['Local', 'emerald'],
    ['localhost', 'emerald'],
    ['Test', 'blue'],
    ['Integration tests', 'blue'],
    ['staging dev', 'amber'],
    ['dev testing', 'emerald'],
    ['Sandbox', 'purple'],
    ['QA', 'purple'],
    [' ', 'purple'],
    ['', 'grey'],
    [null, 'grey'],
    [undefined, 'grey'],
  ])('%j is %s', (name, expected) => {
    expect(environmentColor(name)).toBe(expected)
  })
})
