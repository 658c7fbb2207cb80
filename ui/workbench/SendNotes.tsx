// Quiet lines beside the response about its send that the answer itself
// does not say (a failed pre-request script, body parts left out, a history
// entry not saved). The send has gone on either way; these only tell.
import { AlertTriangle } from 'lucide-react'

/** The notes of the shown send, one line each; nothing when there are none. */
export function SendNotes({ notes }: { notes?: readonly string[] }) {
  if (!notes || notes.length === 0) return null
  return (
    <ul className="shrink-0 space-y-0.5 px-3 pt-2 text-left text-xs text-muted-foreground" role="status" data-testid="send-notes">
      {notes.map((note, i) => (
        <li key={i} className="flex items-start gap-1.5">
          <AlertTriangle className="mt-px size-3 shrink-0 text-amber-400" aria-hidden />
          <span className="break-words">{note}</span>
        </li>
      ))}
    </ul>
  )
}
