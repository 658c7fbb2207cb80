import { PlaceholderDialog } from '../shell/components/PlaceholderDialog'

export interface McpExportDialogProps {
  open: boolean
  onClose: () => void
  collectionId: string
  workspaceId: string
}

export function McpExportDialog({ open, onClose }: McpExportDialogProps) {
  return <PlaceholderDialog open={open} onOpenChange={(o) => !o && onClose()} title="Export as MCP server" testId="mcp-export-dialog" />
}
