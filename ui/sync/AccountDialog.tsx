import { useEffect, useState, type FormEvent } from 'react'
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  Input,
} from '../shell/components/ui'
import { plainHttpNote } from '../shell/lib/secure-address'
import { DEFAULT_API_URL, useAccountStore } from './sync-store'

type Mode = 'signin' | 'signup'

function GoogleMark() {
  // Four arcs and a bar in the mark's colours.
  return (
    <svg viewBox="0 0 24 24" aria-hidden="true" fill="none" strokeWidth={3.2}>
      <path d="M12 12H20A8 8 0 0 1 17.66 17.66" stroke="#4285F4" />
      <path d="M17.66 17.66A8 8 0 0 1 6.34 17.66" stroke="#34A853" />
      <path d="M6.34 17.66A8 8 0 0 1 5.07 8" stroke="#FBBC05" />
      <path d="M5.07 8A8 8 0 0 1 17.66 6.34" stroke="#EA4335" />
    </svg>
  )
}

/**
 * The account the browser sign-in came back with, for the user to accept
 * before anything syncs to it: a callback link can be forged, the account it
 * names is shown by the server.
 */
function ConfirmAccount({ onSignedIn }: { onSignedIn: () => void }) {
  const account = useAccountStore((s) => s.accountToConfirm)
  const confirmAccount = useAccountStore((s) => s.confirmAccount)
  const declineAccount = useAccountStore((s) => s.declineAccount)
  return (
    <>
      <DialogHeader>
        <DialogTitle>Confirm Account</DialogTitle>
        <DialogDescription>Your workspaces will sync to this account. Continue only if it is yours.</DialogDescription>
      </DialogHeader>
      <div className="rounded-md border p-3 text-sm" data-testid="account-to-confirm">
        <div className="font-medium">{account?.email || '(no email)'}</div>
        {account?.name && <div className="text-xs text-muted-foreground">{account.name}</div>}
      </div>
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={declineAccount}>
          Not My Account
        </Button>
        <Button
          onClick={async () => {
            await confirmAccount()
            if (useAccountStore.getState().isAuthenticated) onSignedIn()
          }}
        >
          Use This Account
        </Button>
      </div>
    </>
  )
}

/** Sign in, create an account, or sign in through the browser. */
export function AccountDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const isLoading = useAccountStore((s) => s.isLoading)
  const error = useAccountStore((s) => s.error)
  const apiUrl = useAccountStore((s) => s.apiUrl)
  const awaitingBrowser = useAccountStore((s) => s.awaitingBrowserSignIn)
  const accountToConfirm = useAccountStore((s) => s.accountToConfirm)
  const signIn = useAccountStore((s) => s.signIn)
  const signUp = useAccountStore((s) => s.signUp)
  const signInWithGoogle = useAccountStore((s) => s.signInWithGoogle)
  const cancelGoogleAuth = useAccountStore((s) => s.cancelGoogleAuth)

  const [mode, setMode] = useState<Mode>('signin')
  const [email, setEmail] = useState('')
  const [password, setPassword] = useState('')
  const [name, setName] = useState('')
  const [waiting, setWaiting] = useState(false)

  // The browser's answer may come after the user closed the dialog; the
  // account must still be confirmed before the first sync.
  const confirming = accountToConfirm !== null
  useEffect(() => {
    if (confirming && !open) onOpenChange(true)
  }, [confirming, open, onOpenChange])

  const signUpMode = mode === 'signup'
  const note = plainHttpNote(apiUrl ?? DEFAULT_API_URL)

  const submit = async (e: FormEvent) => {
    e.preventDefault()
    if (signUpMode) await signUp(email, password, name)
    else await signIn(email, password)
    if (useAccountStore.getState().isAuthenticated) {
      onOpenChange(false)
      setEmail('')
      setPassword('')
      setName('')
    }
  }

  const browserSignIn = async () => {
    setWaiting(true)
    await signInWithGoogle()
    setWaiting(false)
    if (useAccountStore.getState().isAuthenticated) onOpenChange(false)
  }

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[400px]" data-testid="account-dialog">
        {confirming ? (
          <ConfirmAccount onSignedIn={() => onOpenChange(false)} />
        ) : (
          <>
            <DialogHeader>
              <DialogTitle>{signUpMode ? 'Create Account' : 'Sign In'}</DialogTitle>
              <DialogDescription>
                {signUpMode ? 'Create an account to enable cloud sync' : 'Sign in to sync your workspaces across devices'}
              </DialogDescription>
            </DialogHeader>
            <form className="space-y-3" onSubmit={(e) => void submit(e)}>
              {signUpMode && (
                <label className="block space-y-1 text-sm">
                  <span>Name</span>
                  <Input type="text" placeholder="Your name" required value={name} onChange={(e) => setName(e.target.value)} />
                </label>
              )}
              <label className="block space-y-1 text-sm">
                <span>Email</span>
                <Input type="email" placeholder="you@example.com" required value={email} onChange={(e) => setEmail(e.target.value)} />
              </label>
              <label className="block space-y-1 text-sm">
                <span>Password</span>
                <Input
                  type="password"
                  placeholder="••••••••"
                  required
                  minLength={8}
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                />
              </label>
              {note && <p className="text-xs text-amber-500">{note}</p>}
              {error && (
                <p role="alert" className="text-sm text-red-500">
                  {error}
                </p>
              )}
              <Button type="submit" className="w-full" disabled={isLoading}>
                {isLoading ? 'Loading...' : signUpMode ? 'Create Account' : 'Sign In'}
              </Button>
            </form>
            <div className="flex items-center gap-3 text-xs text-muted-foreground">
              <span className="h-px flex-1 bg-border" />
              or
              <span className="h-px flex-1 bg-border" />
            </div>
            {waiting || awaitingBrowser ? (
              <div className="flex items-center justify-between text-sm text-muted-foreground">
                <span>Waiting for Google sign in...</span>
                <Button
                  size="sm"
                  variant="ghost"
                  onClick={() => {
                    cancelGoogleAuth()
                    setWaiting(false)
                  }}
                >
                  Cancel
                </Button>
              </div>
            ) : (
              <Button variant="outline" className="w-full" disabled={isLoading} onClick={() => void browserSignIn()}>
                <GoogleMark />
                Continue with Google
              </Button>
            )}
            <p className="text-center text-sm text-muted-foreground">
              {signUpMode ? 'Already have an account?' : "Don't have an account?"}{' '}
              <Button variant="link" className="h-auto p-0" onClick={() => setMode(signUpMode ? 'signin' : 'signup')}>
                {signUpMode ? 'Sign in' : 'Sign up'}
              </Button>
            </p>
          </>
        )}
      </DialogContent>
    </Dialog>
  )
}
