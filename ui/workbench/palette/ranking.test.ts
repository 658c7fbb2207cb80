import { createElement } from 'react'
import { act, cleanup, fireEvent, render } from '@testing-library/react'
import { defaultFilter } from 'cmdk'
import { Command, CommandGroup, CommandInput, CommandItem, CommandList } from '../../shell/components/ui'
import { GroupRanker, type GroupSource } from './ranking'

const GROUPS: GroupSource[] = [
  { heading: 'Requests', values: ['Send Request', 'New Request', 'New GET Request', 'New POST Request', 'Duplicate Request', 'Delete Request'] },
  { heading: 'Collections', values: ['New Collection', 'Import Collection', 'Rename "Users"', 'Rename "Users" (2)'] },
  { heading: 'Navigation', values: ['List users https://api/users GET Users', 'Get user https://api/users/1 GET Users', 'Create user https://api/users POST Users'] },
  { heading: 'Environment', values: [] },
  { heading: 'App', values: ['Keyboard Shortcuts'] },
]

/** What the ranking lists: per group its heading and the values of its entries. */
function listed(ranker: GroupRanker, groups: GroupSource[], search: string) {
  return ranker.rank(groups, search).map((r) => [groups[r.group].heading, r.entries.map((i) => groups[r.group].values[i])])
}

/** What the menu lists with its own filtering, after typing `search` into a fresh menu. */
function listedByMenu(groups: GroupSource[], search: string) {
  const view = render(
    createElement(
      Command,
      null,
      createElement(CommandInput, { placeholder: 'find' }),
      createElement(
        CommandList,
        null,
        groups.map((g) =>
          createElement(
            CommandGroup,
            { key: g.heading, heading: g.heading },
            g.values.map((v) => createElement(CommandItem, { key: v, value: v }, v)),
          ),
        ),
      ),
    ),
  )
  act(() => {
    fireEvent.change(view.getByPlaceholderText('find'), { target: { value: search } })
  })
  const out: Array<[string, string[]]> = []
  for (const group of view.container.querySelectorAll<HTMLElement>('[cmdk-group]')) {
    if (group.hidden) continue
    const heading = group.querySelector('[cmdk-group-heading]')?.textContent ?? ''
    out.push([heading, [...group.querySelectorAll('[cmdk-item]')].map((i) => i.getAttribute('data-value') ?? '')])
  }
  cleanup()
  return out
}

describe('GroupRanker', () => {
  it.each(['new', 'req', 'get', 'users', 'rename', 'nwrq', 'nwe', 'Keyboard', 'api/users/1', 'xyz', '  new'])(
    'lists what the menu lists for %j',
    (search) => {
      // The menu drops empty groups from its own list only while text is typed.
      expect(listed(new GroupRanker(), GROUPS, search)).toEqual(listedByMenu(GROUPS, search))
    },
  )

  it('without text lists every group and entry in order, empty groups too', () => {
    expect(listed(new GroupRanker(), GROUPS, '')).toEqual(GROUPS.map((g) => [g.heading, g.values]))
  })

  it('shows at most a group`s limit and counts the rest', () => {
    const groups = [{ heading: 'Navigation', values: ['a1', 'a2', 'b3', 'a4'], limit: 2 }]
    const ranker = new GroupRanker()
    expect(ranker.rank(groups, '')).toEqual([{ group: 0, entries: [0, 1], more: 2 }])
    expect(ranker.rank(groups, 'a')).toEqual([{ group: 0, entries: [0, 1], more: 1 }])
    expect(ranker.rank(groups, 'b')).toEqual([{ group: 0, entries: [2], more: 0 }])
  })

  // Each step's answer must equal a fresh ranker's, whatever was typed before.
  it.each([
    [['n', 'ne', 'new', 'new ', 'new g']],
    [['new', 'ne', 'n', '']],
    [['new', 'nw', 'nwr']],
    [['NEW', 'new r', 'New Re']],
    [['ΑΣ', 'ΑΣΑ']],
  ])('typing %j answers as if each text were typed afresh', (steps) => {
    const groups: GroupSource[] = [...GROUPS, { heading: 'Greek', values: ['ασα', 'ας'] }]
    const ranker = new GroupRanker()
    for (const search of steps) {
      expect(listed(ranker, groups, search), search).toEqual(listed(new GroupRanker(), groups, search))
    }
  })

  // Values without one of the typed letters are not scored at all; every
  // value the scoring would match must still be found, with its score's order.
  it.each(['nwe', 'ewn', 'a-b', 'a b', 'a  b', 'A-B', 'İs', 'i̇s', 'Σ', 'ς', 'q', '9', ' 9', 'x-', 'get 1', 'TSO'])(
    'finds for %j what scoring every value finds',
    (search) => {
      const values = [
        'new', 'wen', 'a-b c', 'a b', 'A_B', 'ab', 'İstanbul', 'istanbul', 'ΑΣ', 'ας', 'Request 19 http://x:9/a GET',
        'Request 91', '  9 lives', 'x - y', 'get-1', 'GET 1', 'host', 'tso', 'ToS',
      ]
      const expected = values
        .map((v, i) => [i, defaultFilter(v.trim(), search)] as const)
        .filter(([, score]) => score > 0)
        .sort((a, b) => b[1] - a[1] || a[0] - b[0])
        .map(([i]) => i)
      expect(new GroupRanker().rank([{ heading: 'All', values }], search)).toEqual(expected.length ? [{ group: 0, entries: expected, more: 0 }] : [])
    },
  )
})
