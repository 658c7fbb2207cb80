// The records of one pre-request script run.

/** What a script may read. */
export interface ScriptContext {
  /** The request as edited, before substitution or merging. */
  request: { url: string; method: string }
  variables: Record<string, string>
}

export interface ScriptResult {
  /** Every `tavelin.setHeader`; a later call for the same exact name wins. */
  headers: Record<string, string>
  /** Every `tavelin.setVariable`, the same way. */
  variables: Record<string, string>
  /** One line per console call, then the failure line, in arrival order. */
  logs: string[]
  /** Present when the run failed or timed out. */
  error?: string
}

/** The one message the page sends a fresh worker. */
export interface ContextMessage {
  script: string
  variables: Record<string, string>
  request: { url: string; method: string }
}

export type LogLevel = 'log' | 'warn' | 'error'

/** What a worker may send back. Anything else is dropped on arrival. */
export type WorkerMessage =
  | { type: 'setVariable'; key: string; value: string }
  | { type: 'setHeader'; key: string; value: string }
  | { type: 'log'; level: LogLevel; args: string[] }
  | { type: 'done' }
  | { type: 'error'; message: string }
