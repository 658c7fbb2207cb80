// Written by scripts/record-types.mjs from the back end's record description
// (src/db/record_tables.h and src/store/arg_records.h): do not edit it here.
// After a change there `npm run records` writes it again; the build and the
// tests fail while it is out of date.
//
// Fields that hold headers, params, variables and authentication are JSON
// text; the data client passes them through unread. A new record starts
// with every column at its default, the columns without one empty (text
// '', numbers 0, flags false, nullable columns null); `over` replaces any
// of them.

export interface Workspace {
  id: string
  name: string
  description: string | null
  createdAt: number
  updatedAt: number
}

export interface Collection {
  id: string
  workspaceId: string
  name: string
  parentId: string | null
  headers: string
  auth: string
  variables: string
  sortOrder: number
  createdAt: number
  updatedAt: number
}

export interface SavedRequest {
  id: string
  collectionId: string | null
  workspaceId: string
  name: string
  method: string
  url: string
  headers: string
  params: string
  body: string
  bodyType: string
  auth: string
  preScript: string
  sortOrder: number
  createdAt: number
  updatedAt: number
}

export interface Environment {
  id: string
  workspaceId: string
  name: string
  variables: string
  isActive: boolean
  createdAt: number
  updatedAt: number
}

export interface HistoryEntry {
  id: string
  requestId: string | null
  workspaceId: string
  method: string
  url: string
  requestHeaders: string
  requestBody: string | null
  responseStatus: number
  responseHeaders: string
  responseBody: string | null
  responseSize: number
  duration: number
  createdAt: number
}

export interface ErrorTemplate {
  id: string
  workspaceId: string
  name: string
  statusCode: number
  schema: string
  exampleBody: string
  description: string
  sortOrder: number
  createdAt: number
  updatedAt: number
}

export interface ResponseSchema {
  id: string
  requestId: string
  workspaceId: string
  name: string
  statusCode: number
  schema: string
  exampleBody: string
  description: string
  isError: boolean
  sortOrder: number
  createdAt: number
  updatedAt: number
}

export interface AddHistoryData {
  requestId?: string | null
  workspaceId: string
  method: string
  url: string
  requestHeaders: string
  requestBody?: string | null
  responseStatus: number
  responseHeaders: string
  responseBody?: string | null
  responseSize: number
  duration: number
}

export interface UpdateRequestData {
  name?: string
  method?: string
  url?: string
  headers?: string
  params?: string
  body?: string
  bodyType?: string
  auth?: string
  preScript?: string
  collectionId?: string
  sortOrder?: number
}

export interface UpdateCollectionData {
  name?: string
  headers?: string
  auth?: string
  variables?: string
}

export interface CreateErrorTemplateData {
  workspaceId: string
  name: string
  statusCode: number
  schema?: string
  exampleBody?: string
  description?: string
}

export interface UpdateErrorTemplateData {
  name?: string
  statusCode?: number
  schema?: string
  exampleBody?: string
  description?: string
  sortOrder?: number
}

export interface CreateResponseSchemaData {
  requestId: string
  workspaceId: string
  name: string
  statusCode: number
  schema?: string
  exampleBody?: string
  description?: string
  isError?: boolean
}

export interface UpdateResponseSchemaData {
  name?: string
  statusCode?: number
  schema?: string
  exampleBody?: string
  description?: string
  isError?: boolean
  sortOrder?: number
}

export interface ReorderItem {
  id: string
  sortOrder: number
}

export function emptyWorkspaceRecord(over: Partial<Workspace> = {}): Workspace {
  return {
    id: '',
    name: '',
    description: null,
    createdAt: 0,
    updatedAt: 0,
    ...over,
  }
}

export function emptyCollectionRecord(over: Partial<Collection> = {}): Collection {
  return {
    id: '',
    workspaceId: '',
    name: '',
    parentId: null,
    headers: '[]',
    auth: '{}',
    variables: '[]',
    sortOrder: 0,
    createdAt: 0,
    updatedAt: 0,
    ...over,
  }
}

export function emptyRequestRecord(over: Partial<SavedRequest> = {}): SavedRequest {
  return {
    id: '',
    collectionId: null,
    workspaceId: '',
    name: '',
    method: 'GET',
    url: '',
    headers: '[]',
    params: '[]',
    body: '',
    bodyType: 'none',
    auth: '{}',
    preScript: '',
    sortOrder: 0,
    createdAt: 0,
    updatedAt: 0,
    ...over,
  }
}

export function emptyEnvironmentRecord(over: Partial<Environment> = {}): Environment {
  return {
    id: '',
    workspaceId: '',
    name: '',
    variables: '[]',
    isActive: false,
    createdAt: 0,
    updatedAt: 0,
    ...over,
  }
}

export function emptyHistoryRecord(over: Partial<HistoryEntry> = {}): HistoryEntry {
  return {
    id: '',
    requestId: null,
    workspaceId: '',
    method: '',
    url: '',
    requestHeaders: '',
    requestBody: null,
    responseStatus: 0,
    responseHeaders: '',
    responseBody: null,
    responseSize: 0,
    duration: 0,
    createdAt: 0,
    ...over,
  }
}

export function emptyErrorTemplateRecord(over: Partial<ErrorTemplate> = {}): ErrorTemplate {
  return {
    id: '',
    workspaceId: '',
    name: '',
    statusCode: 0,
    schema: '{}',
    exampleBody: '',
    description: '',
    sortOrder: 0,
    createdAt: 0,
    updatedAt: 0,
    ...over,
  }
}

export function emptyResponseSchemaRecord(over: Partial<ResponseSchema> = {}): ResponseSchema {
  return {
    id: '',
    requestId: '',
    workspaceId: '',
    name: '',
    statusCode: 0,
    schema: '{}',
    exampleBody: '',
    description: '',
    isError: false,
    sortOrder: 0,
    createdAt: 0,
    updatedAt: 0,
    ...over,
  }
}
