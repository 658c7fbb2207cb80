// The program's version, set by the build (see build/program-version.ts).
// The settings dialog's version line and the default User-Agent carry their
// own fixed "0.1.0" texts and do not read this.
export const PROGRAM_VERSION: string = __PROGRAM_VERSION__
