import { Bot, Settings, User } from 'lucide-react'
import { Tooltip, TooltipContent, TooltipTrigger } from '../shell/components/ui'
import { ThemeToggle } from '../shell/theme/ThemeToggle'
import type { Theme } from '../shell/theme/theme'
import { WorkspaceSwitcher } from '../shell/workspaces/WorkspaceSwitcher'
import { EnvironmentSelector, type EnvironmentSelectorProps } from '../collections/EnvironmentSelector'
import { SyncStatusButton } from '../sync/SyncScreens'
import { logoSvg } from '../assistant/logo'
import { cn } from '../shell/lib/utils'

function Tip({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>{children}</TooltipTrigger>
      <TooltipContent side="bottom" className="text-sm">
        {label}
      </TooltipContent>
    </Tooltip>
  )
}

const iconButton = 'rounded-md p-1.5 text-muted-foreground transition-colors hover:bg-accent hover:text-foreground'

export interface TopBarProps {
  theme: Theme
  onToggleTheme: () => void
  onManageWorkspaces: () => void
  onOpenSettings: () => void
  onOpenSyncPanel: () => void
  onOpenAccount: () => void
  isAuthenticated: boolean
  assistantOpen: boolean
  onToggleAssistant: () => void
  environment: EnvironmentSelectorProps
}

export function TopBar(p: TopBarProps) {
  return (
    <header className="no-select flex h-11 shrink-0 items-center justify-between border-b bg-card px-4">
      <div className="flex items-center gap-3">
        <span className="size-5 text-primary/70" dangerouslySetInnerHTML={{ __html: logoSvg }} />
        <Tip label="Switch workspace">
          <WorkspaceSwitcher onManageWorkspaces={p.onManageWorkspaces} />
        </Tip>
      </div>
      <div className="flex items-center gap-2">
        <Tip label="Settings">
          <button type="button" className={iconButton} onClick={p.onOpenSettings} aria-label="Settings">
            <Settings className="size-4" />
          </button>
        </Tip>
        <EnvironmentSelector {...p.environment} tooltip="Switch environment" />
        {p.isAuthenticated ? (
          <button type="button" className={iconButton} onClick={p.onOpenSyncPanel}>
            <SyncStatusButton />
          </button>
        ) : (
          <button type="button" className={iconButton} title="Sign in to enable cloud sync" onClick={p.onOpenAccount}>
            <User className="size-4" />
          </button>
        )}
        <Tip label="Toggle dark/light mode">
          <ThemeToggle theme={p.theme} onToggle={p.onToggleTheme} />
        </Tip>
        <Tip label="AI-powered search (Cmd+Shift+A)">
          <button
            type="button"
            aria-label="Assistant"
            onClick={p.onToggleAssistant}
            className={cn(iconButton, p.assistantOpen && 'bg-accent text-foreground')}
          >
            <Bot className="size-4" />
          </button>
        </Tip>
      </div>
    </header>
  )
}
