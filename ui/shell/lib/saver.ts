// The one way the interface saves edits as the user makes them: held per
// record, written a quiet moment after the last edit, or at once on `flush`
// (the screen shows another record, goes away, or the page is left).
//
// A write that fails loses nothing: its values are held again, under any
// edit made since, and the next save of any kind (the next edit's timer, a
// flush) writes them again. No timer retries on its own, so a store that
// keeps failing is not hammered. A write never marks as saved an edit made
// after it started. Writes of one record run one at a time, so a failed
// write can always be put back under the newer edits without overwriting
// them.

export interface SaverOptions<T> {
  /** Quiet time after the last edit before the held edits are written, in milliseconds. */
  delayMs: number
  /** Writes one record's held edits; rejects with the store's failure. */
  save: (id: string, data: T) => Promise<unknown>
  /** How a newer edit joins the one held for the same record; by default the newer one replaces it. */
  merge?: (held: T, newer: T) => T
  /** Told of every failed write. */
  onFailure?: (error: unknown) => void
  /** Told after every successful write. */
  onSaved?: () => void
}

export interface Saver<T> {
  /** Holds `data` for record `id` (joined to what is held for it) and restarts the timer. */
  edit(id: string, data: T): void
  /** Writes every held edit now and cancels the timer. Resolves when those writes, and any already under way, are answered (failed ones included). */
  flush(): Promise<void>
  /** What of record `id` no successful write holds yet: held edits and the write under way, joined; undefined when it is all saved. */
  unsaved(id: string): T | undefined
  /** Whether any edit waits to be handed to a write (a failed one included). */
  waiting(): boolean
}

export function createSaver<T>(options: SaverOptions<T>): Saver<T> {
  const merge = options.merge ?? ((_held: T, newer: T) => newer)
  // Edits not yet handed to a write, one entry per record.
  const held = new Map<string, T>()
  // The write under way per record, with the values it carries.
  const writing = new Map<string, { data: T; done: Promise<void> }>()
  let timer: ReturnType<typeof setTimeout> | null = null

  const cancel = () => {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  // Writes what is held for `id`, after the write of `id` under way, if any.
  const writeHeld = (id: string): Promise<void> => {
    const running = writing.get(id)
    if (running) return running.done.then(() => writeHeld(id))
    const data = held.get(id)
    if (data === undefined) return Promise.resolve()
    held.delete(id)
    let write: Promise<unknown>
    try {
      write = options.save(id, data)
    } catch (error) {
      write = Promise.reject(error)
    }
    const done = Promise.resolve(write).then(
      () => {
        writing.delete(id)
        options.onSaved?.()
      },
      (error: unknown) => {
        writing.delete(id)
        const newer = held.get(id)
        held.set(id, newer === undefined ? data : merge(data, newer))
        options.onFailure?.(error)
      },
    )
    writing.set(id, { data, done })
    return done
  }

  const flush = async () => {
    cancel()
    const due = [...held.keys()].map(writeHeld)
    const running = [...writing.values()].map((w) => w.done)
    await Promise.all([...due, ...running])
  }

  return {
    edit(id, data) {
      const before = held.get(id)
      held.set(id, before === undefined ? data : merge(before, data))
      cancel()
      timer = setTimeout(() => void flush(), options.delayMs)
    },
    flush,
    unsaved(id) {
      const inWrite = writing.get(id)?.data
      const kept = held.get(id)
      if (inWrite === undefined) return kept
      return kept === undefined ? inWrite : merge(inWrite, kept)
    },
    waiting: () => held.size > 0,
  }
}
