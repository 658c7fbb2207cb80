// The bar above the tabs: logo and workspace switcher on the left; settings,
// environment, sync or sign-in, theme and assistant on the right. It reads
// only the flags it draws.
import { Bot, Settings, User } from 'lucide-react'
import { LabelTooltip } from '../shell/components/ui'
import { ThemeToggle } from '../shell/theme/ThemeToggle'
import { useTheme } from '../shell/theme/theme'
import { WorkspaceSwitcher } from '../frame/workspaces/WorkspaceSwitcher'
import { useDataStore } from '../shell/stores/data-store'
import { cn } from '../shell/lib/utils'
import { EnvironmentSelector } from '../collections/EnvironmentSelector'
import { SyncStatusButton } from '../sync/SyncScreens'
import { useAccountStore } from '../sync/sync-store'
import { useAssistantStore } from '../assistant/assistant-store'
import { logoSvg } from '../assistant/logo'
import * as act from './actions'
import { useEnvironmentList } from './derived'
import { reported, useFrameStore } from './frame-store'
import { shortcutKeyName } from '../shell/lib/platform'

const iconButton = 'rounded-md p-1.5 text-muted-foreground transition-colors hover:bg-accent hover:text-foreground'

export function TopBar() {
  const frame = useFrameStore()
  const { theme, toggleTheme } = useTheme()
  const isAuthenticated = useAccountStore((s) => s.isAuthenticated)
  const assistantOpen = useAssistantStore((s) => s.isOpen)
  const open = frame.getState().setDialog
  return (
    <header className="no-select flex h-11 shrink-0 items-center justify-between border-b bg-card px-4">
      <div className="flex items-center gap-3">
        <span className="size-5 text-primary/70" dangerouslySetInnerHTML={{ __html: logoSvg }} />
        <LabelTooltip label="Switch workspace">
          <WorkspaceSwitcher onManageWorkspaces={() => open('manageWorkspaces', true)} />
        </LabelTooltip>
      </div>
      <div className="flex items-center gap-2">
        <LabelTooltip label="Settings">
          <button type="button" className={iconButton} onClick={() => open('settings', true)} aria-label="Settings">
            <Settings className="size-4" />
          </button>
        </LabelTooltip>
        <TopBarEnvironment />
        {isAuthenticated ? (
          <button type="button" className={iconButton} onClick={() => open('syncPanel', true)}>
            <SyncStatusButton />
          </button>
        ) : (
          <button type="button" className={iconButton} title="Sign in to enable cloud sync" onClick={() => open('account', true)}>
            <User className="size-4" />
          </button>
        )}
        <LabelTooltip label="Toggle dark/light mode">
          <ThemeToggle theme={theme} onToggle={toggleTheme} />
        </LabelTooltip>
        <LabelTooltip label={`AI-powered search (${shortcutKeyName()}+Shift+A)`}>
          <button
            type="button"
            aria-label="Assistant"
            onClick={() => useAssistantStore.getState().toggle()}
            className={cn(iconButton, assistantOpen && 'bg-accent text-foreground')}
          >
            <Bot className="size-4" />
          </button>
        </LabelTooltip>
      </div>
    </header>
  )
}

function TopBarEnvironment() {
  const frame = useFrameStore()
  const environments = useEnvironmentList()
  const activeEnvironmentId = useDataStore((s) => s.activeEnvironmentId)
  return (
    <EnvironmentSelector
      ref={frame.getState().environmentSelector}
      tooltip="Switch environment"
      environments={environments}
      activeEnvironmentId={activeEnvironmentId}
      onSelect={(id) => act.selectEnvironment(frame, id)}
      onCreateEnvironment={async (name) => {
        await useDataStore.getState().createEnvironment(name)
      }}
      onUpdateEnvironment={(id, name, variables) => reported(frame, 'Save', useDataStore.getState().updateEnvironment(id, name, variables))}
      onDeleteEnvironment={(id) => reported(frame, 'Delete', useDataStore.getState().deleteEnvironment(id))}
    />
  )
}
