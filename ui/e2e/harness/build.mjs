// Builds the harness page into a fresh folder and answers its path; the page
// is the folder's index.html. The interface folder stays the root
// so that the style sheet is generated from the same sources as the program's.
import { mkdtempSync, renameSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'

export async function buildHarness() {
  const root = fileURLToPath(new URL('../..', import.meta.url))
  const outDir = mkdtempSync(join(tmpdir(), 'tavelin-harness-'))
  await build({
    configFile: false,
    root,
    base: '/',
    logLevel: 'warn',
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true, target: 'es2022', rolldownOptions: { input: join(root, 'e2e/harness/index.html') } },
  })
  renameSync(join(outDir, 'e2e/harness/index.html'), join(outDir, 'index.html'))
  return outDir
}
