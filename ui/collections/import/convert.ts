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

// The import worker has no window.
const IN_WORKER = typeof window === 'undefined' && typeof FileReader !== 'undefined'

/**
 * The file's text, as UTF-8. In the import worker the file reader decodes
 * a large file several times faster than `Blob.text()`; it alone would
 * read a file that starts with a UTF-16 mark as UTF-16, so such a file is
 * read the plain way.
 */
export async function readFileText(file: Blob, viaReader = IN_WORKER): Promise<string> {
  if (!viaReader) return file.text()
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer())
  if ((head[0] === 0xfe && head[1] === 0xff) || (head[0] === 0xff && head[1] === 0xfe)) return file.text()
  return new Promise<string>((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(reader.result as string)
    reader.onerror = () => reject(reader.error)
    reader.readAsText(file, 'utf-8')
  })
}

export async function convertFile(kind: ImportKind, file: Blob & { name: string }): Promise<FileOutcome> {
  let text: string
  try {
    text = await readFileText(file)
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
