/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Project address of the crash-report service; empty sends nothing. */
  readonly VITE_CRASH_REPORT_DSN?: string
}
