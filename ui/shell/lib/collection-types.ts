import type { ImportBatchRequest } from '../data/types'
import type { RequestFields } from './request-fields'
export type { RequestFields } from './request-fields'

export interface TreeRequest extends RequestFields {
  id: string
  name: string
}

export interface CollectionTreeNode {
  id: string
  name: string
  parentId: string | null
  sortOrder: number
  requests: TreeRequest[]
  children: CollectionTreeNode[]
}

/** A collection as the inheritance helpers read it (JSON text as stored). */
export interface ChainCollection {
  id: string
  parentId: string | null
  headers: string
  auth: string
  variables: string
}

/**
 * Shapes the converters hand to the importers. A request carries the fields
 * an import batch stores (`ImportBatchRequest`), in their edited form; a
 * request's other columns start at their defaults.
 */
export interface ImportedRequest extends Pick<RequestFields, Exclude<keyof ImportBatchRequest, 'name'>> {
  name: string
}

export interface ImportedCollection {
  name: string
  requests: ImportedRequest[]
  subCollections?: ImportedCollection[]
}

export interface ImportedEnvironment {
  name: string
  variables: Array<{ key: string; value: string; enabled: boolean; [extra: string]: unknown }>
}
