// Emits the script sandbox's worker as one file of its own,
// assets/sandbox-worker-<hash>.js, and gives the page its address through
// the module `virtual:sandbox-worker-url`.
//
// The file is emitted whether or not the page's code reaches the sandbox:
// the desktop shell embeds a fixed set of files and serves this one, by its
// name, with the policy that lets it compile scripts.
import { relative, resolve } from 'node:path'
import type { Plugin } from 'vite'

const MODULE_ID = 'virtual:sandbox-worker-url'
const RESOLVED_ID = `\0${MODULE_ID}`

export function sandboxWorker(entry = 'workbench/sandbox/sandbox-worker.ts'): Plugin {
  let building = false
  let root = ''
  let reference = ''
  return {
    name: 'tavelin-sandbox-worker',
    configResolved(config) {
      building = config.command === 'build'
      root = config.root
    },
    buildStart() {
      if (!building) return
      reference = this.emitFile({ type: 'chunk', id: resolve(root, entry), name: 'sandbox-worker' })
    },
    resolveId(id) {
      return id === MODULE_ID ? RESOLVED_ID : null
    },
    load(id) {
      if (id !== RESOLVED_ID) return null
      if (building) return `export default import.meta.ROLLUP_FILE_URL_${reference};`
      // The development server compiles the source file on request.
      const path = `/${relative(root, resolve(root, entry)).split('\\').join('/')}`
      return `export default ${JSON.stringify(path)};`
    },
  }
}
