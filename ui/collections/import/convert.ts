// Reads a chosen file and converts it, as one step that the import worker
// runs off the page's thread (or the page itself where there are no workers).
import { convertOpenApiSpec } from './openapi'
import { convertPostmanCollection } from './postman'
import { buildPreview, type ConvertResult, type ImportKind, type ImportPreview } from './preview'
import { errorTextOr } from '../../shell/lib/error-text'

export type FileOutcome =
  | { ok: true; result: ConvertResult; preview: ImportPreview }
  /** `error` is the text the dialog shows. */
  | { ok: false; error: string }

export function convertText(kind: ImportKind, text: string): ConvertResult {
  return kind === 'postman' ? convertPostmanCollection(text) : convertOpenApiSpec(text)
}

export async function convertFile(kind: ImportKind, file: Blob & { name: string }): Promise<FileOutcome> {
  let text: string
  try {
    text = await file.text()
  } catch {
    return { ok: false, error: 'Failed to read file' }
  }
  try {
    const result = convertText(kind, text)
    if (result.collections.length === 0 && result.errors.length > 0) return { ok: false, error: result.errors.join('\n') }
    return { ok: true, result, preview: buildPreview(result, file.name, kind) }
  } catch (err) {
    return { ok: false, error: errorTextOr(err, 'Failed to parse file') }
  }
}
