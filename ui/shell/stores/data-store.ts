// The interface's store of records and selection, one slice per record kind
// (in ./data). Every change goes through the data client and then lists the
// affected records again, so the state mirrors the back end. Lists are
// always replaced, never edited in place.
import { create } from 'zustand'
import { collectionActions, initialCollectionFields, type CollectionActions, type CollectionFields } from './data/collections'
import { environmentActions, initialEnvironmentFields, type EnvironmentActions, type EnvironmentFields } from './data/environments'
import {
  errorTemplateActions,
  initialErrorTemplateFields,
  type ErrorTemplateActions,
  type ErrorTemplateFields,
} from './data/error-templates'
import { historyActions, initialHistoryFields, type HistoryActions, type HistoryFields } from './data/history'
import { initialRequestFields, requestActions, type RequestActions, type RequestFields } from './data/requests'
import {
  initialResponseSchemaFields,
  responseSchemaActions,
  type ResponseSchemaActions,
  type ResponseSchemaFields,
} from './data/response-schemas'
import { dataSlice } from './data/slice'
import { initialWorkspaceFields, workspaceActions, type WorkspaceActions, type WorkspaceFields } from './data/workspaces'

export { HISTORY_LIMIT } from './data/history'
export { DEFAULT_WORKSPACE_NAME } from './data/workspaces'

export interface DataFields
  extends WorkspaceFields,
    CollectionFields,
    RequestFields,
    EnvironmentFields,
    HistoryFields,
    ResponseSchemaFields,
    ErrorTemplateFields {}

export interface DataActions
  extends WorkspaceActions,
    CollectionActions,
    RequestActions,
    EnvironmentActions,
    HistoryActions,
    ResponseSchemaActions,
    ErrorTemplateActions {}

export type DataState = DataFields & DataActions

export function initialDataFields(): DataFields {
  return {
    ...initialWorkspaceFields(),
    ...initialCollectionFields(),
    ...initialRequestFields(),
    ...initialEnvironmentFields(),
    ...initialHistoryFields(),
    ...initialResponseSchemaFields(),
    ...initialErrorTemplateFields(),
  }
}

export const useDataStore = create<DataState>()((set, get) => {
  const slice = dataSlice(set, get)
  return {
    ...initialDataFields(),
    ...workspaceActions(slice),
    ...collectionActions(slice),
    ...requestActions(slice),
    ...environmentActions(slice),
    ...historyActions(slice),
    ...responseSchemaActions(slice),
    ...errorTemplateActions(slice),
  }
})
