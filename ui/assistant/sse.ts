// Server-sent events from text that arrives in arbitrary pieces. An event
// ends at an empty line ("\n\n"); its data lines, joined by line feeds, are
// one JSON value. Everything else of the event format (names, ids,
// comments) is ignored, as is an event whose data is not JSON.

export class SseLineParser {
  buffer = ''

  constructor(private readonly onEvent: (value: unknown) => void) {}

  /** Adds a piece of the stream and handles every event it completes. */
  feed(text: string): void {
    this.buffer += text
    this.processBuffer()
  }

  /** Handles what is left as one last event, when it is more than white space. */
  flush(): void {
    const rest = this.buffer
    this.buffer = ''
    if (rest.trim() !== '') this.processEvent(rest)
  }

  processBuffer(): void {
    const pieces = this.buffer.split('\n\n')
    this.buffer = pieces.pop() ?? ''
    for (const piece of pieces) this.processEvent(piece)
  }

  processEvent(text: string): void {
    if (text.trim() === '') return
    const data: string[] = []
    for (const line of text.split('\n')) {
      if (line.startsWith('data: ')) data.push(line.slice(6))
      else if (line.startsWith('data:')) data.push(line.slice(5))
    }
    if (data.length === 0) return
    const joined = data.join('\n')
    if (joined === '') return
    try {
      this.onEvent(JSON.parse(joined))
    } catch {
      // A broken event, or a handler that failed on it, costs that event only.
    }
  }
}
