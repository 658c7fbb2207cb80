import { createMemoryDataApi } from './memory'

const fixedClock = () => 1700000000000

describe('MemoryDataApi', () => {
  it('makes distinct ids within one millisecond from one counter', async () => {
    const api = createMemoryDataApi(fixedClock)
    const a = await api.workspaces.create('A')
    const b = await api.collections.create(a.id, 'C')
    expect(a.id).toBe('mem-1700000000000-1')
    expect(b.id).toBe('mem-1700000000000-2')
  })

  it('counts collection sort order over the whole store', async () => {
    const api = createMemoryDataApi()
    const first = await api.collections.create('w1', 'a')
    const second = await api.collections.create('w2', 'b', 'p')
    expect([first.sortOrder, second.sortOrder]).toEqual([0, 1])
    expect(first.parentId).toBeNull()
    expect(second.parentId).toBe('p')
    await api.collections.delete(first.id)
    expect((await api.collections.create('w1', 'c')).sortOrder).toBe(1)
  })

  it('update with no fields changes only updatedAt', async () => {
    let t = 1
    const api = createMemoryDataApi(() => t)
    const c = await api.collections.create('w', 'c')
    t = 5
    const updated = await api.collections.update(c.id, {})
    expect(updated).toEqual({ ...c, updatedAt: 5 })
    const r = await api.requests.create('w', null, 'r', 'GET')
    const renamed = await api.requests.update(r.id, { name: 'x' })
    expect(renamed).toEqual({ ...r, name: 'x', updatedAt: 5 })
  })

  it.each([
    ['workspaces.update', (api: ReturnType<typeof createMemoryDataApi>) => api.workspaces.update('nope', 'x')],
    ['collections.update', (api: ReturnType<typeof createMemoryDataApi>) => api.collections.update('nope', {})],
    ['requests.get', (api: ReturnType<typeof createMemoryDataApi>) => api.requests.get('nope')],
    ['requests.update', (api: ReturnType<typeof createMemoryDataApi>) => api.requests.update('nope', {})],
    ['requests.duplicate', (api: ReturnType<typeof createMemoryDataApi>) => api.requests.duplicate('nope')],
    ['environments.update', (api: ReturnType<typeof createMemoryDataApi>) => api.environments.update('nope', 'n', '[]')],
  ])('%s with an unknown id fails with "Not found"', async (_name, call) => {
    await expect(call(createMemoryDataApi())).rejects.toThrow(new Error('Not found'))
  })

  it('deleting a collection removes its own requests but not its children', async () => {
    const api = createMemoryDataApi()
    const parent = await api.collections.create('w', 'p')
    const child = await api.collections.create('w', 'c', parent.id)
    await api.requests.create('w', parent.id, 'in parent', 'GET')
    await api.requests.create('w', child.id, 'in child', 'GET')
    await api.collections.delete(parent.id)
    expect((await api.collections.list('w')).map((c) => c.name)).toEqual(['c'])
    expect((await api.requests.list('w')).map((r) => r.name)).toEqual(['in child'])
  })

  it('deleting a workspace keeps its contents', async () => {
    const api = createMemoryDataApi()
    const w = await api.workspaces.create('w')
    await api.collections.create(w.id, 'c')
    await api.workspaces.delete(w.id)
    expect(await api.workspaces.list()).toEqual([])
    expect(await api.collections.list(w.id)).toHaveLength(1)
  })

  it('duplicates a request into the same collection with " (copy)"', async () => {
    const api = createMemoryDataApi()
    const r = await api.requests.create('w', 'c1', 'Login', 'POST')
    const copy = await api.requests.duplicate(r.id)
    expect(copy).toMatchObject({ name: 'Login (copy)', collectionId: 'c1', method: 'POST', sortOrder: 1 })
    expect(copy.id).not.toBe(r.id)
  })

  it('activates one environment of a workspace and clears with none', async () => {
    const api = createMemoryDataApi()
    const a = await api.environments.create('w', 'a')
    const b = await api.environments.create('w', 'b')
    const other = await api.environments.create('x', 'o')
    await api.environments.setActive('x', other.id)
    expect(await api.environments.getActive('w')).toBeNull()
    await api.environments.setActive('w', b.id)
    expect((await api.environments.getActive('w'))?.id).toBe(b.id)
    await api.environments.setActive('w')
    expect(await api.environments.getActive('w')).toBeNull()
    expect((await api.environments.getActive('x'))?.id).toBe(other.id)
    void a
  })

  it('lists the 50 newest history entries of one workspace, later first on equal times', async () => {
    let t = 0
    const api = createMemoryDataApi(() => t)
    const data = { workspaceId: 'w', method: 'GET', url: 'u', requestHeaders: '{}', responseStatus: 200, responseHeaders: '{}', responseSize: 0, duration: 1 }
    for (let i = 0; i < 60; i++) {
      t = i
      await api.history.add({ ...data, url: `u${i}` })
    }
    await api.history.add({ ...data, workspaceId: 'other' })
    const listed = await api.history.list('w')
    expect(listed).toHaveLength(50)
    expect(listed[0].url).toBe('u59')
    expect(listed.every((h) => h.workspaceId === 'w')).toBe(true)
    t = 100
    await api.history.add({ ...data, url: 'a' })
    await api.history.add({ ...data, url: 'b' })
    expect((await api.history.list('w', 2)).map((h) => h.url)).toEqual(['b', 'a'])
  })

  it('history entries take the client\'s own id and time', async () => {
    const api = createMemoryDataApi(fixedClock)
    const entry = await api.history.add({ id: 'theirs', createdAt: 1 } as never)
    expect(entry.id).toMatch(/^mem-/)
    expect(entry.createdAt).toBe(1700000000000)
  })
})
