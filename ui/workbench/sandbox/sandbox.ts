// The page's sandbox, on the worker file the build emits beside the page's
// scripts. A module worker, since the development server serves that file
// as an ES module; the built file runs as one too.
import workerUrl from 'virtual:sandbox-worker-url'
import { ScriptSandbox, type SandboxWorker } from './ScriptSandbox'

function createSandboxWorker(): SandboxWorker {
  return new Worker(workerUrl, { type: 'module', name: 'pre-request script' })
}

export const pageSandbox = new ScriptSandbox(typeof Worker === 'function' ? createSandboxWorker : null)
