import { act, renderHook } from '@testing-library/react'
import { savedRequestRow } from '../shell/data/testing'
import { initialDataFields, useDataStore } from '../shell/stores/data-store'
import { initialTabFields, useTabStore } from '../shell/stores/tab-store'
import { useRequestMaps } from './derived'

beforeEach(() => {
  useDataStore.setState(initialDataFields())
  useTabStore.setState(initialTabFields())
})

describe('useRequestMaps', () => {
  it('answers the method and name of every request open in a tab, and follows tabs and saves', () => {
    useDataStore.setState({
      requests: [savedRequestRow('a', { method: 'GET', name: 'A' }), savedRequestRow('b', { method: 'POST', name: 'B' }), savedRequestRow('c', { method: 'PUT', name: 'C' })],
    })
    const { result } = renderHook(() => useRequestMaps())
    expect(result.current).toEqual({ methods: {}, names: {} })

    act(() => {
      useTabStore.getState().openTab('a', 'A')
      useTabStore.getState().openTab('c', 'C')
      useTabStore.getState().openTab('gone', 'Gone')
    })
    expect(result.current).toEqual({ methods: { a: 'GET', c: 'PUT' }, names: { a: 'A', c: 'C' } })

    act(() => {
      const [a, b, c] = useDataStore.getState().requests
      useDataStore.setState({ requests: [a, b, { ...c, name: 'Renamed', method: 'DELETE' }] })
    })
    expect(result.current).toEqual({ methods: { a: 'GET', c: 'DELETE' }, names: { a: 'A', c: 'Renamed' } })
  })
})
