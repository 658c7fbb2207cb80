// Types of record-types.mjs for the interface's tests.
export const SOURCES: { tables: string; args: string }
export const OUTPUT: string
export function renderRecords(sources: { tables: string; args: string }): string
