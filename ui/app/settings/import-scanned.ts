// The settings dialog's import of scanned Postman files into the active
// workspace: collection files through the collection converter and the
// frame's importer, environment files through the environment converter,
// export files skipped.
import { DataApi } from '../../shell/data/api'
import type { PostmanFileInfo } from '../../shell/data/types'
import type { ImportedCollection } from '../../shell/lib/collection-types'
import { convertPostmanCollection, convertPostmanEnvironment } from '../../collections/import/postman'
import { importIntoActiveWorkspace } from '../importers'

export interface ImportCounts {
  collections: number
  requests: number
}

function count(collections: ImportedCollection[], into: ImportCounts): ImportCounts {
  for (const c of collections) {
    into.collections += 1
    into.requests += c.requests.length
    if (c.subCollections) count(c.subCollections, into)
  }
  return into
}

// An environment file that cannot be read or stored is skipped: the import
// goes on with the next path and the file is not counted.
async function importEnvironmentFile(text: string): Promise<void> {
  const environment = convertPostmanEnvironment(text)
  if (!environment) return
  try {
    await importIntoActiveWorkspace([], environment)
  } catch {
    // skipped, see above
  }
}

/**
 * Imports the selected paths in the order they were selected; a path not
 * among `files` is skipped. Rejects on the first collection file that fails
 * (what was created stays). Resolves to the collections and requests made.
 */
export async function importScannedFiles(selected: string[], files: PostmanFileInfo[]): Promise<ImportCounts> {
  const counts: ImportCounts = { collections: 0, requests: 0 }
  for (const path of selected) {
    const file = files.find((f) => f.path === path)
    if (!file) continue
    if (file.fileType === 'collection') {
      const text = await DataApi.postmanScanner.readFile(path)
      const converted = convertPostmanCollection(text)
      const environment = converted.environment && converted.environment.variables.length > 0 ? converted.environment : null
      await importIntoActiveWorkspace(converted.collections, environment)
      count(converted.collections, counts)
    } else if (file.fileType === 'environment') {
      const text = await DataApi.postmanScanner.readFile(path).catch(() => null)
      if (text !== null) await importEnvironmentFile(text)
    }
  }
  return counts
}
