import { useEffect, useRef } from 'react'
import { ChevronDown, ChevronUp, Search, X } from 'lucide-react'
import { Button } from '../../shell/components/ui'

export interface SearchBarProps {
  query: string
  onQueryChange: (q: string) => void
  /** Matches found; null while they are being counted. */
  count: number | null
  current: number
  onNext: () => void
  onPrevious: () => void
  onClose: () => void
}

export function SearchBar({ query, onQueryChange, count, current, onNext, onPrevious, onClose }: SearchBarProps) {
  const input = useRef<HTMLInputElement>(null)
  useEffect(() => input.current?.focus(), [])
  const none = !count
  return (
    <div className="flex items-center gap-1 border-b px-2 py-1" data-testid="search-bar">
      <Search className="size-3.5 text-muted-foreground" />
      <input
        ref={input}
        className="h-7 min-w-0 flex-1 bg-transparent text-xs outline-none placeholder:text-muted-foreground"
        placeholder="Search response..."
        value={query}
        onChange={(e) => onQueryChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault()
            if (e.shiftKey) onPrevious()
            else onNext()
          } else if (e.key === 'Escape') {
            onClose()
          }
        }}
      />
      {query !== '' && (
        <span className="text-xs whitespace-nowrap text-muted-foreground" data-testid="match-counter">
          {count === null ? '' : count > 0 ? `${current + 1} of ${count}` : 'No matches'}
        </span>
      )}
      <Button variant="ghost" size="icon" className="size-7" title="Previous match" disabled={none} onClick={onPrevious}>
        <ChevronUp />
      </Button>
      <Button variant="ghost" size="icon" className="size-7" title="Next match" disabled={none} onClick={onNext}>
        <ChevronDown />
      </Button>
      <Button variant="ghost" size="icon" className="size-7" title="Close search" onClick={onClose}>
        <X />
      </Button>
    </div>
  )
}
