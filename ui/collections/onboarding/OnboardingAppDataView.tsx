// The desktop-data path: starts the extraction by itself when first shown
// idle, then shows the outcome.
import { useEffect } from 'react'
import { Button, DialogFooter } from '../../shell/components/ui'
import { APP_DATA_FOLDER, type ExtractionStats } from './flows'
import { DoneMark, ErrorBox, ViewHeader, Working, plural } from './parts'

export type AppDataState = 'idle' | 'extracting' | 'not-found' | 'error' | 'done'

/**
 * - `onStart`: called once when the view is shown while `state` is "idle".
 * - `onFindFiles`: offered where no desktop data could be read.
 */
export function OnboardingAppDataView(props: {
  state: AppDataState
  stats: ExtractionStats | null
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
  const stats = props.stats
  return (
    <>
      <ViewHeader title="Import Complete" description="Your Postman data has been imported." />
      <DoneMark>
        {stats && (
          <>
            <p className="text-sm">{plural(stats.collectionsFound, 'collection')}</p>
            <p className="text-sm text-muted-foreground">
              {`${stats.requestsFound} requests, ${plural(stats.environmentsFound, 'environment')}`}
            </p>
          </>
        )}
      </DoneMark>
      <DialogFooter>
        <Button onClick={props.onContinue}>Continue</Button>
      </DialogFooter>
    </>
  )
}
