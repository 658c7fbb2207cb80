// Builds the scripts that the desktop shell injects into the page (the
// page transport and its relay) as self-contained classic scripts, and
// emits them as injected/<name>.js beside the interface. The shell embeds
// them apart from the served files: they are never fetched by the page.
//
// Each script reads its options from a constant the shell places in front
// of it; the build fails when a script does not refer to that name.
//
// The close flush is no script of the page but the body of the function the
// shell calls when the window closes: its entry's default export (a promise)
// is what that body returns. It is emitted as injected/close-flush.js.
import { resolve } from 'node:path'
import { build, type Plugin, type Rollup } from 'vite'
import shared from '../../src/shell/wire.json'

const ENTRIES: Record<string, string> = {
  'page-transport': 'shell/ipc/transport/page-entry.ts',
  relay: 'shell/ipc/transport/relay-entry.ts',
}

const CLOSE_FLUSH = { name: 'close-flush', entry: 'shell/ipc/transport/close-flush-entry.ts', global: '__tavelinCloseFlush' }

// `global`, when given, names the variable the entry's default export is
// assigned to (a function body, see above); without it the script is a
// classic script with no exports.
async function buildScript(root: string, entry: string, global?: string): Promise<string> {
  const result = await build({
    configFile: false,
    root,
    logLevel: 'warn',
    build: {
      write: false,
      target: 'es2022',
      minify: true,
      rolldownOptions: {
        input: resolve(root, entry),
        // An application build drops an entry's exports unless told to keep them.
        preserveEntrySignatures: global ? 'strict' : false,
        output: global ? { format: 'iife', name: global, exports: 'default' } : { format: 'iife' },
      },
    },
  })
  const outputs = (Array.isArray(result) ? result : [result]) as Rollup.RollupOutput[]
  const chunks = outputs.flatMap((o) => o.output).filter((o): o is Rollup.OutputChunk => o.type === 'chunk')
  if (chunks.length !== 1) throw new Error(`${entry}: expected one script, got ${chunks.length}`)
  return chunks[0].code
}

export function injectedScripts(): Plugin {
  let root = ''
  return {
    name: 'tavelin-injected-scripts',
    apply: 'build',
    configResolved(config) {
      root = config.root
    },
    async generateBundle() {
      for (const [name, entry] of Object.entries(ENTRIES)) {
        const code = await buildScript(root, entry)
        if (!new RegExp(`\\b${shared.optionsName}\\b`).test(code)) {
          this.error(`${entry} does not read its options from ${shared.optionsName}`)
        }
        this.emitFile({ type: 'asset', fileName: `injected/${name}.js`, source: code })
      }
      const body = `${await buildScript(root, CLOSE_FLUSH.entry, CLOSE_FLUSH.global)}\nreturn ${CLOSE_FLUSH.global};\n`
      this.emitFile({ type: 'asset', fileName: `injected/${CLOSE_FLUSH.name}.js`, source: body })
    },
  }
}
