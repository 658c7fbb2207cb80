// The bar that announces a newer published version, with its download
// link and a way to dismiss that version for good.
import { useEffect, useState } from 'react'
import { Download } from 'lucide-react'
import { Button } from '../../shell/components/ui'
import { hasIpcBridge, openUrl } from '../../shell/ipc'
import { appVersion, rememberDismissedUpdate, startUpdateChecks, type CheckOptions, type UpdateInfo } from './update-check'
import { errorText } from '../../shell/lib/error-text'

// Outside the desktop shell there is no opener; a new browsing context
// without a way back to this page does the same job. Resolves with the
// opener's refusal as text, or null.
async function openDownload(url: string): Promise<string | null> {
  if (!hasIpcBridge()) {
    window.open(url, '_blank', 'noopener,noreferrer')
    return null
  }
  try {
    await openUrl(url)
    return null
  } catch (reason) {
    return `The download could not be opened: ${errorText(reason)}`
  }
}

/** Checks for updates while mounted; shows nothing until a check finds one. `checkOptions` is for tests. */
export function UpdateBanner({ checkOptions }: { checkOptions?: CheckOptions } = {}) {
  const [info, setInfo] = useState<UpdateInfo | null>(null)
  const [dismissed, setDismissed] = useState(false)
  const [openError, setOpenError] = useState<string | null>(null)

  useEffect(() => startUpdateChecks(appVersion, setInfo, checkOptions), [checkOptions])

  if (!info || !info.available || dismissed) return null
  return (
    <div className="flex items-center gap-3 border-b border-green-500/30 bg-green-500/10 px-4 py-1.5 text-sm" role="status" data-testid="update-banner">
      <Download className="size-4 shrink-0 text-green-500" aria-hidden />
      <span className="min-w-0 flex-1 truncate">
        Tavelin v<span className="font-semibold text-green-500">{info.latestVersion}</span> is available
        {info.notes ? <span className="text-muted-foreground"> — {info.notes}</span> : null}
      </span>
      {openError && (
        <span className="shrink-0 text-xs text-destructive" role="alert">
          {openError}
        </span>
      )}
      <Button
        size="sm"
        variant="outline"
        onClick={() => {
          if (!info.downloadUrl) return
          setOpenError(null)
          void openDownload(info.downloadUrl).then(setOpenError)
        }}
      >
        Download
      </Button>
      <Button
        size="sm"
        variant="ghost"
        onClick={() => {
          rememberDismissedUpdate(info.latestVersion)
          setDismissed(true)
        }}
      >
        Dismiss
      </Button>
    </div>
  )
}
