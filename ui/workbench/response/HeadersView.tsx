export function HeadersView({ headers }: { headers: Record<string, string> }) {
  const rows = Object.entries(headers)
  if (rows.length === 0) return <p className="p-4 text-sm text-muted-foreground">No response headers</p>
  return (
    <div className="divide-y divide-border p-2 text-xs" data-testid="headers-view">
      {rows.map(([key, value]) => (
        <div key={key} className="flex gap-4 px-2 py-1">
          <span className="min-w-[180px] font-mono text-muted-foreground">{key}</span>
          <span className="min-w-0 font-mono break-all">{String(value)}</span>
        </div>
      ))}
    </div>
  )
}
