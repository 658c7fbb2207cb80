// Runs a pre-request script in a worker of its own, apart from the page, and
// gives back what it set and logged. A run never takes longer than the time
// limit and never rejects: every failure is part of the result.
import { setOwn } from '../../shell/lib/text'
import { checkWorkerMessage, LIMITS, RunRecord } from './messages'
import type { ContextMessage, ScriptContext, ScriptResult } from './types'
import { errorText } from '../../shell/lib/error-text'

/** The part of a web worker the sandbox uses. */
export interface SandboxWorker {
  onmessage: ((event: MessageEvent) => void) | null
  onerror: ((event: ErrorEvent) => void) | null
  postMessage(message: ContextMessage): void
  terminate(): void
}

export type SandboxWorkerFactory = () => SandboxWorker

/** Wall time of one run, compilation included. */
export const SCRIPT_TIME_LIMIT_MS = 5000

const UNSUPPORTED = 'Script execution is not supported in this environment'
const TIMED_OUT = 'Script timed out after 5 seconds'
const TOO_MANY = `Script sent more than ${LIMITS.messages} messages`

function contextMessage(script: string, context: ScriptContext): ContextMessage {
  const variables: Record<string, string> = {}
  for (const [k, v] of Object.entries(context.variables ?? {})) {
    if (typeof v === 'string') setOwn(variables, k, v)
  }
  return { script, variables, request: { url: String(context.request?.url ?? ''), method: String(context.request?.method ?? '') } }
}

/**
 * A worker started ahead of its run. Starting one takes tens of
 * milliseconds, so after each run the sandbox starts the next run's worker
 * at once; it receives nothing until then. An error it reports while idle
 * (a file that failed to load) is kept for the run that takes it.
 */
class StartedWorker {
  idleError: ErrorEvent | null = null

  constructor(readonly worker: SandboxWorker) {
    worker.onerror = (event) => {
      event.preventDefault()
      this.idleError ??= event
    }
  }
}

export class ScriptSandbox {
  private spare: StartedWorker | null = null

  /** `createWorker` is null where the platform has no workers. */
  constructor(private readonly createWorker: SandboxWorkerFactory | null) {}

  /** Runs `script` in a worker that has run nothing before; never rejects. */
  run(script: string, context: ScriptContext): Promise<ScriptResult> {
    if (script.trim() === '') return Promise.resolve({ headers: {}, variables: {}, logs: [] })
    const record = new RunRecord()
    if (!this.createWorker) {
      record.fail(`[error] ${UNSUPPORTED}`)
      return Promise.resolve(record.result(UNSUPPORTED))
    }
    return new Promise((resolve) => {
      let started: StartedWorker
      try {
        started = this.takeWorker()
      } catch (err) {
        const message = errorText(err)
        record.fail(`[error] Failed to create worker: ${message}`)
        resolve(record.result(message))
        return
      }
      const { worker } = started
      let timer: ReturnType<typeof setTimeout> | undefined
      let finished = false
      const finish = (error?: string) => {
        if (finished) return
        finished = true
        clearTimeout(timer)
        worker.onmessage = null
        worker.onerror = null
        worker.terminate()
        resolve(record.result(error))
        this.prepareSpare()
      }

      let received = 0
      worker.onmessage = (event) => {
        if (finished) return
        if (++received > LIMITS.messages) {
          record.fail(`[error] ${TOO_MANY}`)
          finish(TOO_MANY)
          return
        }
        const message = checkWorkerMessage(event.data)
        if (!message || !record.apply(message)) return
        finish(message.type === 'error' ? message.message : undefined)
      }
      const onError = (event: ErrorEvent) => {
        event.preventDefault()
        // A worker file that fails to load reports a plain event without a message.
        const text: unknown = event.message
        const message = typeof text === 'string' && text !== '' ? text : 'Worker execution failed'
        record.fail(`[error] Script failed: ${message}`)
        finish(message)
      }
      worker.onerror = onError
      const idleError = started.idleError
      if (idleError) queueMicrotask(() => onError(idleError))
      timer = setTimeout(() => {
        record.fail(`[error] ${TIMED_OUT}`)
        finish(TIMED_OUT)
      }, SCRIPT_TIME_LIMIT_MS)
      try {
        worker.postMessage(contextMessage(script, context))
      } catch (err) {
        const message = errorText(err)
        record.fail(`[error] Failed to create worker: ${message}`)
        finish(message)
      }
    })
  }

  private takeWorker(): StartedWorker {
    const spare = this.spare
    this.spare = null
    return spare ?? new StartedWorker(this.createWorker!())
  }

  private prepareSpare(): void {
    if (this.spare || !this.createWorker) return
    try {
      this.spare = new StartedWorker(this.createWorker())
    } catch {
      // The next run creates its own worker and reports why it cannot.
    }
  }
}
