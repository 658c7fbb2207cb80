// Reads a chosen file and converts it, as one step that the import worker
// runs off the page's thread (or the page itself where there are no workers).
import { convertOpenApiDocument, convertOpenApiSpec } from './openapi'
import { convertPostmanCollection, convertPostmanDocument } from './postman'
import { buildPreview, type ConvertResult, type ImportKind, type ImportPreview } from './preview'
import { asciiJsonText, opensWithBrace } from './json-bytes'
import { errorTextOr } from '../../shell/lib/error-text'

export type FileOutcome =
  | { ok: true; result: ConvertResult; preview: ImportPreview }
  /** `error` is the text the dialog shows. */
  | { ok: false; error: string }

export function convertText(kind: ImportKind, text: string): ConvertResult {
  return kind === 'postman' ? convertPostmanCollection(text) : convertOpenApiSpec(text)
}

/**
 * The document the file's text gives where it is read as JSON and parses,
 * from its bytes kept to ASCII (see `asciiJsonText`); undefined otherwise,
 * and the decoded text is read instead: a YAML text, a text the ASCII form
 * does not serve, or one that fails to parse, whose failure is then told
 * in the words the decoded text's parse gives.
 */
function parsedJson(kind: ImportKind, bytes: Uint8Array): { doc: unknown } | undefined {
  // An OpenAPI text is read as JSON only when it opens with a brace.
  if (kind === 'openapi' && !opensWithBrace(bytes)) return undefined
  const text = asciiJsonText(bytes)
  if (text === null) return undefined
  try {
    return { doc: JSON.parse(kind === 'openapi' ? text.trim() : text) }
  } catch {
    return undefined
  }
}

export async function convertFile(kind: ImportKind, file: Blob & { name: string }): Promise<FileOutcome> {
  let bytes: Uint8Array | null
  try {
    bytes = new Uint8Array(await file.arrayBuffer())
  } catch {
    return { ok: false, error: 'Failed to read file' }
  }
  try {
    let result: ConvertResult
    const parsed = parsedJson(kind, bytes)
    if (parsed) {
      result = kind === 'postman' ? convertPostmanDocument(parsed.doc) : convertOpenApiDocument(parsed.doc)
    } else {
      const text = new TextDecoder().decode(bytes)
      // The bytes go before the text's parse: a YAML document of many
      // megabytes takes seconds and much memory to parse.
      bytes = null
      result = convertText(kind, text)
    }
    if (result.collections.length === 0 && result.errors.length > 0) return { ok: false, error: result.errors.join('\n') }
    return { ok: true, result, preview: buildPreview(result, file.name, kind) }
  } catch (err) {
    return { ok: false, error: errorTextOr(err, 'Failed to parse file') }
  }
}
