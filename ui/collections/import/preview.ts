// What the import dialog shows of a converted file before anything is stored.
import type { ImportedCollection } from '../../shell/lib/collection-types'
import type { OpenApiResult } from './openapi'
import type { PostmanResult } from './postman'

export type ImportKind = 'postman' | 'openapi'

export type ConvertResult = PostmanResult | OpenApiResult

export interface PreviewLine {
  /** Indented by two blanks per level of nesting. */
  name: string
  requests: number
}

export interface ImportPreview {
  kind: ImportKind
  fileName: string
  collections: number
  requests: number
  lines: PreviewLine[]
  warnings: string[]
  variables: number
}

const EXTENSIONS: Record<ImportKind, RegExp> = {
  postman: /\.json$/i,
  openapi: /\.(json|ya?ml)$/i,
}

/** A file name as a workspace name: without the tab's extension, "_" and "-" as blanks. */
export function nameFromFile(fileName: string, kind: ImportKind): string {
  return fileName.replace(EXTENSIONS[kind], '').replace(/[_-]/g, ' ')
}

/** The proposed workspace name: a Postman file's only collection, else the file's name. */
export function proposedWorkspaceName(result: ConvertResult, fileName: string, kind: ImportKind): string {
  if (kind === 'postman' && result.collections.length === 1) return result.collections[0].name
  return nameFromFile(fileName, kind)
}

function walk(collections: ImportedCollection[], depth: number, lines: PreviewLine[]): void {
  for (const c of collections) {
    lines.push({ name: '  '.repeat(depth) + c.name, requests: c.requests.length })
    walk(c.subCollections ?? [], depth + 1, lines)
  }
}

export function buildPreview(result: ConvertResult, fileName: string, kind: ImportKind): ImportPreview {
  const lines: PreviewLine[] = []
  if (kind === 'postman') walk(result.collections, 0, lines)
  else for (const c of result.collections) lines.push({ name: c.name, requests: c.requests.length })
  const environment = 'environment' in result ? result.environment : undefined
  return {
    kind,
    fileName,
    collections: lines.length,
    requests: lines.reduce((n, l) => n + l.requests, 0),
    lines,
    warnings: result.errors,
    variables: kind === 'postman' ? (environment?.variables.length ?? 0) : 0,
  }
}

/** "1 request", "2 requests". */
export function counted(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`
}
