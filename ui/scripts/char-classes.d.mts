// Types of char-classes.mjs for the interface's tests.
export const OUTPUTS: { ts: string; cc: string }
export const CLASSES: Record<string, number>
export function classRuns(): [number, number][]
export function renderTables(runs?: [number, number][], version?: string): { ts: string; cc: string }
export function readTable(text: string): { version: string; runs: [number, number][] }
