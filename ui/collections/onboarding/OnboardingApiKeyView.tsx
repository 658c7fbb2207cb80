// The API-key path: the key form, progress, the workspace list and the
// outcome. The key lives only in the dialog's state; the field is masked
// in session replays.
import { Button, DialogFooter, Input } from '../../shell/components/ui'
import type { PostmanWorkspace } from '../../shell/data/types'
import { DoneMark, ErrorBox, ProblemList, ViewHeader, Working, plural } from './parts'
import { WorkspaceList } from './WorkspaceList'

export type ApiState =
  | { state: 'input' }
  | { state: 'verifying' }
  | { state: 'loading-workspaces' }
  | { state: 'select-workspace'; workspaces: PostmanWorkspace[] }
  | { state: 'importing'; workspaceName: string }
  | { state: 'done'; collections: number; requests: number; problems: string[] }
  | { state: 'error'; message: string }

export const API_KEY_SETTINGS_ADDRESS = 'https://go.postman.co/settings/me/api-keys'

export function OnboardingApiKeyView(props: {
  api: ApiState
  apiKey: string
  onApiKeyChange: (key: string) => void
  onConnect: () => void
  onChooseWorkspace: (workspace: PostmanWorkspace) => void
  onBack: () => void
  onContinue: () => void
}) {
  const { api } = props
  const canConnect = props.apiKey.trim() !== ''
  if (api.state === 'input' || api.state === 'error') {
    return (
      <>
        <ViewHeader title="Import from Postman" description="Enter your Postman API key to pull your workspaces directly." />
        <div className="grid gap-2">
          <label htmlFor="onboarding-postman-key" className="text-sm font-medium">Postman API Key</label>
          <Input
            id="onboarding-postman-key"
            type="password"
            autoComplete="off"
            spellCheck={false}
            placeholder="PMAK-…"
            className="sentry-mask"
            data-sentry-mask=""
            data-testid="onboarding-api-key"
            value={props.apiKey}
            onChange={(e) => props.onApiKeyChange(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && canConnect) props.onConnect()
            }}
          />
          <p className="text-xs text-muted-foreground">Get your key from {API_KEY_SETTINGS_ADDRESS}</p>
        </div>
        {api.state === 'error' && <ErrorBox>{api.message}</ErrorBox>}
        <DialogFooter>
          <Button variant="ghost" onClick={props.onBack}>Back</Button>
          <Button onClick={props.onConnect} disabled={!canConnect}>Connect</Button>
        </DialogFooter>
      </>
    )
  }
  if (api.state === 'verifying' || api.state === 'loading-workspaces') {
    const verifying = api.state === 'verifying'
    return (
      <>
        <ViewHeader title="Import from Postman" description={verifying ? 'Verifying your API key...' : 'Loading workspaces...'} />
        <Working line={verifying ? 'Checking API key...' : 'Fetching your Postman workspaces...'} />
      </>
    )
  }
  if (api.state === 'select-workspace') {
    return (
      <>
        <ViewHeader title="Select Workspace" description="Choose a Postman workspace to import. All collections and environments will be pulled." />
        <WorkspaceList workspaces={api.workspaces} onChoose={props.onChooseWorkspace} />
        <DialogFooter>
          <Button variant="ghost" onClick={props.onBack}>Back</Button>
        </DialogFooter>
      </>
    )
  }
  if (api.state === 'importing') {
    return (
      <>
        <ViewHeader title="Importing" description={`Pulling collections from "${api.workspaceName}"...`} />
        <Working line="Fetching and converting collections..." hint="This may take a moment for large workspaces" />
      </>
    )
  }
  return (
    <>
      <ViewHeader title="Import Complete" description="Your Postman data has been imported successfully." />
      <DoneMark>
        <p className="text-sm">{`${plural(api.collections, 'collection')} with ${plural(api.requests, 'request')}`}</p>
      </DoneMark>
      <ProblemList problems={api.problems} />
      <DialogFooter>
        <Button onClick={props.onContinue}>Continue</Button>
      </DialogFooter>
    </>
  )
}
