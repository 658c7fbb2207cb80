// The questions a body answers, whoever answers them: the page's model, the
// body worker or the shell's index. Each is named once here with its
// arguments and its answer, so that a name that is not a question, or
// arguments of the wrong kind, fail the build instead of a call at run time.
import type { BodyCore, DocInfo, LayoutWidth, TextKind, TextRow, TreeRow } from './body-core'
import { textBlob } from './text-blob'

export interface BodyQuestions {
  open: { args: []; answer: DocInfo }
  treeLayout: { args: [w: LayoutWidth]; answer: number }
  toggle: { args: [line: number, expand: boolean | undefined]; answer: number }
  treeSlice: { args: [from: number, to: number]; answer: TreeRow[] }
  textLayout: { args: [kind: TextKind, w: LayoutWidth]; answer: number }
  textSlice: { args: [kind: TextKind, from: number, to: number]; answer: TextRow[] }
  search: { args: [query: string]; answer: number }
  matchRow: { args: [k: number]; answer: number }
  text: { args: [kind: TextKind]; answer: string }
  blob: { args: [kind: TextKind]; answer: Blob }
}

export type BodyQuestion = keyof BodyQuestions
export type Args<Q extends BodyQuestion> = BodyQuestions[Q]['args']
export type Answer<Q extends BodyQuestion> = BodyQuestions[Q]['answer']

/** A question as it crosses to the worker: every question, and the worker's own `open` of a text and `close`. */
export type WorkerCall = { id: number; doc: number } & (
  | { [Q in Exclude<BodyQuestion, 'open'>]: { method: Q; args: Args<Q> } }[Exclude<BodyQuestion, 'open'>]
  | { method: 'open'; args: [text: string] }
  | { method: 'close'; args: [] }
)

const ON_CORE: { [Q in BodyQuestion]: (core: BodyCore, ...args: Args<Q>) => Answer<Q> } = {
  open: (core) => core.info(),
  treeLayout: (core, w) => core.treeLayout(w),
  toggle: (core, line, expand) => core.toggle(line, expand),
  treeSlice: (core, from, to) => core.treeSlice(from, to),
  textLayout: (core, kind, w) => core.textLayout(kind, w),
  textSlice: (core, kind, from, to) => core.textSlice(kind, from, to),
  search: (core, query) => core.search(query),
  matchRow: (core, k) => core.matchRow(k),
  text: (core, kind) => core.text(kind),
  blob: (core, kind) => textBlob(core, kind),
}

/** The page model's answer to `question`. */
export function answerOn<Q extends BodyQuestion>(core: BodyCore, question: Q, args: Args<Q>): Answer<Q> {
  return (ON_CORE[question] as (core: BodyCore, ...args: Args<Q>) => Answer<Q>)(core, ...args)
}
