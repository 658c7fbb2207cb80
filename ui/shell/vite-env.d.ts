/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Project address of the crash-report service; empty sends nothing. */
  readonly VITE_CRASH_REPORT_DSN?: string
  /** Address of the published update manifest (latest.json); empty makes no update check. */
  readonly VITE_UPDATE_MANIFEST_URL?: string
}
