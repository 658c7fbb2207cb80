// The page's side of the worker channel. The user's script runs in the
// worker with `postMessage` in reach, so nothing that arrives is trusted:
// each message is checked for a known type and text-only members, names
// that would reach an object's prototype are dropped, and what a run may
// accumulate is capped.
import { isPlainObject, setOwn } from '../../shell/lib/text'
import type { LogLevel, ScriptResult, WorkerMessage } from './types'

export const LIMITS = {
  /**
   * Messages per run. A script posting in a loop can queue them faster than
   * the page handles them, which would starve the page and its time limit;
   * past this many the run is stopped.
   */
  messages: 10_000,
  /** Distinct header names, and distinct variable names, per run. */
  entries: 100,
  /** Console lines per run; the failure line always comes on top. */
  logLines: 1000,
  /** Characters per log line or error text; longer ones are cut. */
  lineLength: 10_000,
  /** A header or variable name; a longer one drops the call. */
  keyLength: 1024,
  /** A header or variable value; a longer one drops the call. */
  valueLength: 64 * 1024,
} as const

// Keys that, written into an ordinary object, change its prototype or shadow
// what code expects of every object.
const INERT_KEYS = new Set(['__proto__', 'constructor', 'prototype'])

const LEVELS: ReadonlySet<string> = new Set<LogLevel>(['log', 'warn', 'error'])

function cut(text: string): string {
  return text.length > LIMITS.lineLength ? `${text.slice(0, LIMITS.lineLength)}…` : text
}

function usableEntry(key: unknown, value: unknown): key is string {
  return (
    typeof key === 'string' &&
    typeof value === 'string' &&
    !INERT_KEYS.has(key) &&
    key.length <= LIMITS.keyLength &&
    value.length <= LIMITS.valueLength
  )
}

/** The message as a known, well-typed message, or null when it is to be dropped. */
export function checkWorkerMessage(data: unknown): WorkerMessage | null {
  if (!isPlainObject(data)) return null
  switch (data.type) {
    case 'setVariable':
    case 'setHeader':
      return usableEntry(data.key, data.value) ? { type: data.type, key: data.key, value: data.value as string } : null
    case 'log': {
      const { level, args } = data
      if (typeof level !== 'string' || !LEVELS.has(level)) return null
      if (!Array.isArray(args) || !args.every((a) => typeof a === 'string')) return null
      return { type: 'log', level: level as LogLevel, args: args as string[] }
    }
    case 'done':
      return { type: 'done' }
    case 'error':
      return typeof data.message === 'string' ? { type: 'error', message: cut(data.message) } : null
    default:
      return null
  }
}

const PREFIX: Record<LogLevel, string> = { log: '', warn: '[warn] ', error: '[error] ' }

/** The line a console call adds, cut to the line limit without joining more than it needs. */
export function logLine(level: LogLevel, args: readonly string[]): string {
  let line = PREFIX[level]
  for (let i = 0; i < args.length && line.length <= LIMITS.lineLength; i++) line += (i > 0 ? ' ' : '') + args[i]
  return cut(line)
}

/** Collects what one run sets and logs, within the limits. */
export class RunRecord {
  private readonly headers = new Map<string, string>()
  private readonly variables = new Map<string, string>()
  private readonly logs: string[] = []
  private consoleLines = 0
  private readonly warned = new Set<string>()

  /** Applies a checked message; answers true when it ends the run. */
  apply(message: WorkerMessage): boolean {
    switch (message.type) {
      case 'setHeader':
        this.set(this.headers, 'Header', message.key, message.value)
        return false
      case 'setVariable':
        this.set(this.variables, 'Variable', message.key, message.value)
        return false
      case 'log':
        this.consoleLine(logLine(message.level, message.args))
        return false
      case 'done':
        return true
      case 'error':
        this.fail(`[error] Script failed: ${message.message}`)
        return true
    }
  }

  /** A line of the sandbox itself; never dropped. */
  fail(line: string): void {
    this.logs.push(line)
  }

  result(error?: string): ScriptResult {
    const result: ScriptResult = { headers: toObject(this.headers), variables: toObject(this.variables), logs: [...this.logs] }
    if (error !== undefined) result.error = error
    return result
  }

  private set(into: Map<string, string>, what: string, key: string, value: string): void {
    if (!into.has(key) && into.size >= LIMITS.entries) {
      this.warnOnce(what, `[warn] ${what} limit of ${LIMITS.entries} reached; further names are ignored`)
      return
    }
    into.set(key, value)
  }

  private consoleLine(line: string): void {
    if (this.consoleLines >= LIMITS.logLines) {
      this.warnOnce('log', `[warn] Log limit of ${LIMITS.logLines} lines reached; further lines are dropped`)
      return
    }
    this.consoleLines++
    this.logs.push(line)
  }

  private warnOnce(what: string, line: string): void {
    if (this.warned.has(what)) return
    this.warned.add(what)
    this.logs.push(line)
  }
}

function toObject(map: Map<string, string>): Record<string, string> {
  const out: Record<string, string> = {}
  for (const [k, v] of map) setOwn(out, k, v)
  return out
}
