// Builds tests/sync/device.ts, with the interface's sync client inside it,
// into one module for Node: vite build --config tests/sync/vite.device.config.mjs
//   (from ui/, so that its packages are found). TAVELIN_DEVICE_OUT names the folder.
import { fileURLToPath } from 'node:url'

const here = fileURLToPath(new URL('.', import.meta.url))

export default {
  logLevel: 'warn',
  build: {
    ssr: true,
    outDir: process.env.TAVELIN_DEVICE_OUT,
    emptyOutDir: true,
    rollupOptions: { input: here + 'device.ts', output: { format: 'esm', entryFileNames: 'device.mjs' } },
  },
  ssr: { noExternal: true },
}
