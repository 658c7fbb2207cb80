// Folds the bundler's helper chunk (CommonJS interop and lazy module
// initialisers, a few hundred bytes) into the library chunk. The desktop
// shell embeds a fixed set of files, and every chunk that needs the helpers
// already depends on the library, except the bridge, which gets them too
// through the same import.
import type { Plugin } from 'vite'

interface Chunk {
  type: 'chunk'
  name: string
  fileName: string
  code: string
  imports: string[]
}

const HOLDER = '__tavelinHelpers'

function parseSpecifiers(list: string): Array<[exported: string, local: string]> {
  return list
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean)
    .map((s) => {
      const m = /^(\S+)\s+as\s+(\S+)$/.exec(s)
      return m ? [m[1], m[2]] : [s, s]
    })
}

function importPattern(fileName: string): RegExp {
  const base = fileName.split('/').pop()!.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
  return new RegExp(`import\\s*\\{([^}]*)\\}\\s*from\\s*["']\\./${base}["'];?`, 'g')
}

export function mergeRuntimeIntoLibrary(runtimeName = 'rolldown-runtime', libraryName = 'library'): Plugin {
  return {
    name: 'tavelin-merge-runtime',
    enforce: 'pre',
    apply: 'build',
    generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).filter((c): c is never => c.type === 'chunk') as unknown as Chunk[]
      const runtime = chunks.find((c) => c.name === runtimeName)
      const library = chunks.find((c) => c.name === libraryName)
      if (!runtime) return
      if (!library) this.error(`helper chunk present but no ${libraryName} chunk to hold it`)

      const exportMatch = /export\s*\{([^}]*)\}\s*;?\s*$/.exec(runtime.code)
      if (!exportMatch) this.error('unexpected shape of the helper chunk')
      const body = runtime.code.slice(0, exportMatch.index)
      // Export lists read `local as exported`, the reverse of import lists.
      const members = parseSpecifiers(exportMatch[1]).map(([local, exported]) => `${JSON.stringify(exported)}:${local}`)
      const holder = `var ${HOLDER}=(()=>{${body};return{${members.join(',')}}})();`

      const libFile = library.fileName.split('/').pop()!
      const pattern = importPattern(runtime.fileName)
      const bind = (list: string, from: string) =>
        parseSpecifiers(list)
          .map(([exported, local]) => `var ${local}=${from}[${JSON.stringify(exported)}];`)
          .join('')

      library.code = holder + library.code.replace(pattern, (_m, list: string) => bind(list, HOLDER))
      library.code += `export{${HOLDER}};`
      library.imports = library.imports.filter((f) => f !== runtime.fileName)

      for (const chunk of chunks) {
        if (chunk === runtime || chunk === library) continue
        if (!chunk.imports.includes(runtime.fileName)) continue
        const local = `${HOLDER}$`
        chunk.code = chunk.code.replace(
          pattern,
          (_m, list: string) => `import{${HOLDER} as ${local}}from"./${libFile}";${bind(list, local)}`,
        )
        chunk.imports = [...new Set(chunk.imports.map((f) => (f === runtime.fileName ? library.fileName : f)))]
      }
      delete bundle[runtime.fileName]
    },
  }
}
