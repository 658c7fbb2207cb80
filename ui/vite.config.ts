import { defineConfig } from 'vitest/config'
import type { Plugin } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'
import { mergeRuntimeIntoLibrary } from './build/merge-runtime'
import { sandboxWorker } from './build/sandbox-worker'
import { injectedScripts } from './build/injected-scripts'
import { programVersion } from './build/program-version'

// Which output chunk a module belongs to. The desktop shell embeds every
// file of the build and the entry page preloads these chunks by role, so the
// grouping is part of the program's contract, not a size tweak.
function chunkFor(id: string): string | null {
  const path = id.replace(/\\/g, '/')
  if (path.includes('/ui/shell/ipc/') || path.endsWith('/src/shell/wire.json')) return 'bridge'
  if (path.endsWith('/ui/shell/crash/client.ts')) return 'crash-report'
  if (!path.includes('/node_modules/')) return null
  if (path.includes('/node_modules/lucide-react/')) return 'icons'
  if (path.includes('/node_modules/@sentry')) return 'crash-report'
  return 'library'
}

const PRELOAD_ORDER = ['library', 'icons', 'bridge', 'crash-report']

// The entry page lists its module preloads in a fixed order (library, icons,
// bridge, crash report); the bundler orders them by import graph instead.
// The crash-report client is imported only when it starts, so the bundler
// would not preload it: its link is added here, and the page fetches and
// parses it up front while running it only when there is a project address.
function orderPreloads(): Plugin {
  return {
    name: 'tavelin-order-preloads',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const crashReport = Object.values(ctx.bundle ?? {}).find(
          (c) => c.type === 'chunk' && c.name === 'crash-report',
        )
        if (crashReport && !html.includes(`/${crashReport.fileName}"`)) {
          const link = `<link rel="modulepreload" crossorigin href="/${crashReport.fileName}">`
          html = html.replace(/(<link rel="modulepreload"[^>]*>)(?![\s\S]*<link rel="modulepreload")/, `$1\n    ${link}`)
        }
        const links = [...html.matchAll(/\s*<link rel="modulepreload"[^>]*>/g)].map((m) => m[0])
        if (links.length === 0) return html
        const rank = (link: string) => {
          const name = /assets\/([A-Za-z0-9_.-]+?)-[A-Za-z0-9_-]{8}\.js/.exec(link)?.[1] ?? ''
          const i = PRELOAD_ORDER.indexOf(name)
          return i < 0 ? PRELOAD_ORDER.length : i
        }
        const sorted = [...links].sort((a, b) => rank(a) - rank(b))
        let rest = html
        for (const link of links) rest = rest.replace(link, '')
        const script = /(<script type="module"[^>]*><\/script>)/
        return rest.replace(script, (s) => s + sorted.join(''))
      },
    },
  }
}

export default defineConfig({
  base: '/',
  define: { __PROGRAM_VERSION__: JSON.stringify(programVersion(__dirname)) },
  plugins: [react(), tailwindcss(), mergeRuntimeIntoLibrary(), orderPreloads(), sandboxWorker(), injectedScripts()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        codeSplitting: {
          // Each module goes to its own group only; by default a group would
          // also swallow what its modules import (the crash-report client
          // would take the rendering library with it).
          includeDependenciesRecursively: false,
          groups: [{ name: chunkFor }],
        },
        // Escapes in place of the few characters beyond Latin-1 (symbols,
        // typographic quotes): one such character makes the engine keep the
        // whole script's text at two bytes a character for as long as the
        // page lives.
        charset: 'ascii',
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./test/setup.ts'],
    include: ['{shell,workbench,collections,sync,assistant,app,scripts}/**/*.test.{ts,tsx}'],
    // The component tests render whole dialogs; on a machine busy with other
    // builds one can take several seconds, which says nothing about the code.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
})
