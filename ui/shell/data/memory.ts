// In-memory stand-in for the five areas the frame needs, used when the page
// runs outside the desktop shell. Its data lives as long as the page.
import type {
  AddHistoryData,
  Collection,
  Environment,
  HistoryBody,
  HistoryEntry,
  ImportBatchCollection,
  ImportBatchEnvironment,
  ImportBatchResult,
  SavedRequest,
  UpdateCollectionData,
  UpdateRequestData,
  Workspace,
} from './types'
import { emptyCollectionRecord, emptyEnvironmentRecord, emptyRequestRecord, emptyWorkspaceRecord } from './records'

/** What the data store needs of a data client; both clients provide it. */
export interface CoreDataApi {
  workspaces: {
    list(): Promise<Workspace[]>
    create(name: string): Promise<Workspace>
    update(id: string, name: string): Promise<Workspace>
    delete(id: string): Promise<null | void>
  }
  collections: {
    list(workspaceId: string): Promise<Collection[]>
    create(workspaceId: string, name: string, parentId?: string | null): Promise<Collection>
    update(id: string, data: UpdateCollectionData): Promise<Collection>
    delete(id: string): Promise<null | void>
    move(id: string, parentId: string | null, sortOrder: number): Promise<null | void>
  }
  requests: {
    list(workspaceId: string, collectionId?: string | null): Promise<SavedRequest[]>
    create(workspaceId: string, collectionId: string | null, name: string, method: string): Promise<SavedRequest>
    get(id: string): Promise<SavedRequest>
    update(id: string, data: UpdateRequestData): Promise<SavedRequest>
    delete(id: string): Promise<null | void>
    duplicate(id: string): Promise<SavedRequest>
  }
  environments: {
    list(workspaceId: string): Promise<Environment[]>
    create(workspaceId: string, name: string): Promise<Environment>
    update(id: string, name: string, variables: string): Promise<Environment>
    delete(id: string): Promise<null | void>
    setActive(workspaceId: string, environmentId?: string | null): Promise<null | void>
    getActive(workspaceId: string): Promise<Environment | null>
  }
  history: {
    list(workspaceId: string, limit?: number | null): Promise<HistoryEntry[]>
    add(data: AddHistoryData): Promise<HistoryEntry>
    clear(workspaceId: string): Promise<null | void>
    /** The list without response bodies (`responseBody` null). */
    listHeads(workspaceId: string, limit?: number | null): Promise<HistoryEntry[]>
    /**
     * One entry's response body; rejects for an unknown id. The desktop
     * shell answers it held, as a handle to read the bytes through.
     */
    body(id: string): Promise<HistoryBody>
    /**
     * Stores an entry without answering it. `bodyHandle` names a response
     * body the desktop shell holds (the in-memory client never sees one).
     */
    record(data: AddHistoryData, bodyHandle?: string): Promise<null | void>
    /** As `record`, answering the workspace's heads after the write as `listHeads` does, in one call. */
    recordListingHeads(data: AddHistoryData, limit: number, bodyHandle?: string): Promise<HistoryEntry[]>
  }
  imports: {
    /**
     * Stores a converted import in `workspaceId` as the single creates would
     * (depth first, each collection's requests before its sub-collections,
     * then the environments in list order), all of it or, on failure,
     * nothing. With `newWorkspace` the batch first makes a workspace of that
     * name and goes into it (`workspaceId` is not read): a failed batch
     * leaves no workspace either.
     */
    store(
      workspaceId: string,
      collections: ImportBatchCollection[],
      environment: ImportBatchEnvironment | ImportBatchEnvironment[] | null,
      newWorkspace?: string | null,
    ): Promise<ImportBatchResult>
  }
}

function notFound(): Error {
  return new Error('Not found')
}

/** Replaces each field that `data` carries (present and not undefined). */
function assignGiven<T extends object>(target: T, data: object): void {
  for (const [key, value] of Object.entries(data)) {
    if (value !== undefined) (target as Record<string, unknown>)[key] = value
  }
}

export function createMemoryDataApi(now: () => number = Date.now): CoreDataApi {
  const workspaces: Workspace[] = []
  const collections: Collection[] = []
  const requests: SavedRequest[] = []
  const environments: Environment[] = []
  let history: HistoryEntry[] = []
  // One counter for every kind of record, so ids made in the same millisecond differ.
  let counter = 1
  const newId = () => `mem-${now()}-${counter++}`
  const find = <T extends { id: string }>(list: T[], id: string) => list.find((r) => r.id === id)

  const api: CoreDataApi = {
    workspaces: {
      async list() {
        return workspaces.map((w) => ({ ...w }))
      },
      async create(name) {
        const w = emptyWorkspaceRecord({ id: newId(), name, createdAt: now(), updatedAt: now() })
        workspaces.push(w)
        return { ...w }
      },
      async update(id, name) {
        const w = find(workspaces, id)
        if (!w) throw notFound()
        w.name = name
        w.updatedAt = now()
        return { ...w }
      },
      async delete(id) {
        const i = workspaces.findIndex((w) => w.id === id)
        if (i >= 0) workspaces.splice(i, 1)
      },
    },
    collections: {
      async list(workspaceId) {
        return collections.filter((c) => c.workspaceId === workspaceId).map((c) => ({ ...c }))
      },
      async create(workspaceId, name, parentId) {
        const c = emptyCollectionRecord({
          id: newId(),
          workspaceId,
          name,
          parentId: parentId ?? null,
          sortOrder: collections.length,
          createdAt: now(),
          updatedAt: now(),
        })
        collections.push(c)
        return { ...c }
      },
      async update(id, data) {
        const c = find(collections, id)
        if (!c) throw notFound()
        const { name, headers, auth, variables } = data
        assignGiven(c, { name, headers, auth, variables })
        c.updatedAt = now()
        return { ...c }
      },
      async delete(id) {
        const i = collections.findIndex((c) => c.id === id)
        if (i >= 0) collections.splice(i, 1)
        for (let j = requests.length - 1; j >= 0; j--) if (requests[j].collectionId === id) requests.splice(j, 1)
      },
      async move(id, parentId, sortOrder) {
        const c = find(collections, id)
        if (!c) return
        c.parentId = parentId
        c.sortOrder = sortOrder
        c.updatedAt = now()
      },
    },
    requests: {
      // The collection argument is accepted and not applied: the data store never passes one.
      async list(workspaceId) {
        return requests.filter((r) => r.workspaceId === workspaceId).map((r) => ({ ...r }))
      },
      async create(workspaceId, collectionId, name, method) {
        const r = emptyRequestRecord({
          id: newId(),
          collectionId: collectionId ?? null,
          workspaceId,
          name,
          method,
          sortOrder: requests.length,
          createdAt: now(),
          updatedAt: now(),
        })
        requests.push(r)
        return { ...r }
      },
      async get(id) {
        const r = find(requests, id)
        if (!r) throw notFound()
        return { ...r }
      },
      async update(id, data) {
        const r = find(requests, id)
        if (!r) throw notFound()
        assignGiven(r, data)
        r.updatedAt = now()
        return { ...r }
      },
      async delete(id) {
        const i = requests.findIndex((r) => r.id === id)
        if (i >= 0) requests.splice(i, 1)
      },
      async duplicate(id) {
        const r = find(requests, id)
        if (!r) throw notFound()
        const copy: SavedRequest = {
          ...r,
          id: newId(),
          name: `${r.name} (copy)`,
          sortOrder: requests.length,
          createdAt: now(),
          updatedAt: now(),
        }
        requests.push(copy)
        return { ...copy }
      },
    },
    environments: {
      async list(workspaceId) {
        return environments.filter((e) => e.workspaceId === workspaceId).map((e) => ({ ...e }))
      },
      async create(workspaceId, name) {
        const e = emptyEnvironmentRecord({ id: newId(), workspaceId, name, createdAt: now(), updatedAt: now() })
        environments.push(e)
        return { ...e }
      },
      async update(id, name, variables) {
        const e = find(environments, id)
        if (!e) throw notFound()
        e.name = name
        e.variables = variables
        e.updatedAt = now()
        return { ...e }
      },
      async delete(id) {
        const i = environments.findIndex((e) => e.id === id)
        if (i >= 0) environments.splice(i, 1)
      },
      async setActive(workspaceId, environmentId) {
        for (const e of environments) {
          if (e.workspaceId === workspaceId) e.isActive = environmentId != null && e.id === environmentId
        }
      },
      async getActive(workspaceId) {
        const e = environments.find((x) => x.workspaceId === workspaceId && x.isActive)
        return e ? { ...e } : null
      },
    },
    history: {
      async list(workspaceId, limit) {
        // Array sort is stable, and new entries stand first, so of equal times the later one leads.
        return history
          .filter((h) => h.workspaceId === workspaceId)
          .sort((a, b) => b.createdAt - a.createdAt)
          .slice(0, limit ?? 50)
          .map((h) => ({ ...h }))
      },
      async add(data) {
        const entry = { ...data, id: newId(), createdAt: now() } as HistoryEntry
        history = [entry, ...history]
        return { ...entry }
      },
      async clear(workspaceId) {
        history = history.filter((h) => h.workspaceId !== workspaceId)
      },
      async listHeads(workspaceId, limit) {
        return (await api.history.list(workspaceId, limit)).map((h) => ({ ...h, responseBody: null }))
      },
      async body(id) {
        const entry = history.find((h) => h.id === id)
        if (!entry) throw new Error('History entry not found')
        return entry.responseBody ?? null
      },
      async record(data) {
        await api.history.add(data)
        return null
      },
      async recordListingHeads(data, limit) {
        await api.history.add(data)
        return api.history.listHeads(data.workspaceId, limit)
      },
    },
    imports: {
      async store(target, batch, environment, newWorkspace) {
        // Creation only appends, so cutting the lists back undoes a failed batch.
        const sizes = [collections.length, requests.length, environments.length, workspaces.length] as const
        const made: ImportBatchResult = { collectionIds: [], requestIds: [], environmentId: null, workspaceId: target }
        let workspaceId = target
        const tree = async (list: ImportBatchCollection[], parentId: string | null): Promise<void> => {
          for (const c of list) {
            const created = await api.collections.create(workspaceId, c.name, parentId)
            made.collectionIds.push(created.id)
            for (const r of c.requests) {
              const request = await api.requests.create(workspaceId, created.id, r.name, r.method)
              made.requestIds.push(request.id)
              const { url, headers, params, body, bodyType, auth } = r
              await api.requests.update(request.id, { url, headers, params, body, bodyType, auth })
            }
            await tree(c.subCollections ?? [], created.id)
          }
        }
        try {
          if (newWorkspace) {
            workspaceId = (await api.workspaces.create(newWorkspace)).id
            made.workspaceId = workspaceId
          }
          await tree(batch, null)
          for (const e of environment === null ? [] : Array.isArray(environment) ? environment : [environment]) {
            const created = await api.environments.create(workspaceId, e.name)
            made.environmentId ??= created.id
            await api.environments.update(created.id, e.name, e.variables)
          }
        } catch (err) {
          collections.length = sizes[0]
          requests.length = sizes[1]
          environments.length = sizes[2]
          workspaces.length = sizes[3]
          throw err
        }
        return made
      },
    },
  }
  return api
}

/** The page-wide in-memory store; starts empty at every page load. */
export const MemoryDataApi: CoreDataApi = createMemoryDataApi()
