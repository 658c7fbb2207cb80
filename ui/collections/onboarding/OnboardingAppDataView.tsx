// The desktop-data path: starts the extraction by itself when first shown
// idle, then shows the outcome.
import { useEffect } from 'react'
import { Button, DialogFooter } from '../../shell/components/ui'
import { APP_DATA_FOLDER, type StoredCounts } from './flows'
import { DoneMark, ErrorBox, ProblemList, ViewHeader, Working, plural } from './parts'

export type AppDataState = 'idle' | 'extracting' | 'not-found' | 'error' | 'done'

/**
 * - `onStart`: called once when the view is shown while `state` is "idle".
 * - `onFindFiles`: offered where no desktop data could be read.
 */
export function OnboardingAppDataView(props: {
  state: AppDataState
  /** What the import stored (not what the extraction found: copies and unreadable records are not stored). */
  stored: StoredCounts | null
  /** What could not be imported. */
  problems: string[]
  /** Records of the store that could not be read; default 0. */
  damaged?: number
  error: string
  onStart: () => void
  onBack: () => void
  onUseApiKey: () => void
  onFindFiles: () => void
  onContinue: () => void
}) {
  const { state, onStart } = props
  useEffect(() => {
    if (state === 'idle') onStart()
    // Only the first showing starts it; a later "idle" is a reset.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])

  if (state === 'idle' || state === 'extracting') {
    return (
      <>
        <ViewHeader title="Import from Postman" description="Scanning your Postman app data..." />
        <Working line="Reading Postman application data..." hint={`Checking ${APP_DATA_FOLDER}`} />
      </>
    )
  }
  if (state === 'not-found') {
    return (
      <>
        <ViewHeader title="Import from Postman" description="Postman app data not found on this machine." />
        <p className="text-sm text-muted-foreground">No Postman collections found locally. You can use your Postman API key instead.</p>
        <DialogFooter>
          <Button variant="ghost" onClick={props.onBack}>Back</Button>
          <Button variant="outline" onClick={props.onFindFiles}>Find Export Files</Button>
          <Button onClick={props.onUseApiKey}>Use API Key</Button>
        </DialogFooter>
      </>
    )
  }
  if (state === 'error') {
    return (
      <>
        <ViewHeader title="Import from Postman" description="Something went wrong." />
        <ErrorBox>{props.error}</ErrorBox>
        <DialogFooter>
          <Button variant="ghost" onClick={props.onBack}>Back</Button>
          <Button variant="outline" onClick={props.onFindFiles}>Find Export Files</Button>
          <Button onClick={props.onUseApiKey}>Try API Key Instead</Button>
        </DialogFooter>
      </>
    )
  }
  const stored = props.stored
  return (
    <>
      <ViewHeader title="Import Complete" description="Your Postman data has been imported." />
      <DoneMark>
        {stored && (
          <>
            <p className="text-sm">{plural(stored.collections, 'collection')}</p>
            <p className="text-sm text-muted-foreground">
              {`${stored.requests} requests, ${plural(stored.environments, 'environment')}`}
            </p>
          </>
        )}
        {(props.damaged ?? 0) > 0 && (
          <p className="text-sm text-muted-foreground" data-testid="damaged-records">
            {props.damaged === 1 ? '1 damaged record skipped' : `${props.damaged} damaged records skipped`}
          </p>
        )}
      </DoneMark>
      <ProblemList problems={props.problems} />
      <DialogFooter>
        <Button onClick={props.onContinue}>Continue</Button>
      </DialogFooter>
    </>
  )
}
