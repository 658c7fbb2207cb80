// The program's version for the interface build. Its one source is the
// project() line of the top-level CMakeLists.txt: the native build passes it
// as TAVELIN_VERSION; a build or test run started on its own reads the line.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'

const PROJECT_LINE = /^project\(\s*tavelin\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)\b/m

/** The version; `uiDir` is the interface's folder, beside which CMakeLists.txt lies. */
export function programVersion(uiDir: string): string {
  const given = (process.env.TAVELIN_VERSION ?? '').trim()
  if (given !== '') return given
  const cmake = readFileSync(join(uiDir, '..', 'CMakeLists.txt'), 'utf8')
  const found = PROJECT_LINE.exec(cmake)
  if (!found) throw new Error('CMakeLists.txt names no project version')
  return found[1]
}
