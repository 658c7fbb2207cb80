/// <reference types="vite/client" />

/** The program's version, set by the build from the project's version. */
declare const __PROGRAM_VERSION__: string

interface ImportMetaEnv {
  /** Project address of the crash-report service; empty sends nothing. */
  readonly VITE_CRASH_REPORT_DSN?: string
  /** The sync server used when none is stored. */
  readonly VITE_SYNC_API_URL?: string
  /** Host suffix of the service the sync server formerly ran on; stored addresses there move to the default. */
  readonly VITE_SYNC_FORMER_HOST_SUFFIX?: string
  /** Address of the published update manifest (latest.json); empty makes no update check. */
  readonly VITE_UPDATE_MANIFEST_URL?: string
}
