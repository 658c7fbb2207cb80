// A dialog that only names itself, for screens still to be built.
import type { ReactNode } from 'react'
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../shell/components/ui'

export function PlaceholderDialog(props: {
  open: boolean
  onOpenChange: (open: boolean) => void
  title: string
  testId: string
  children?: ReactNode
}) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent data-testid={props.testId}>
        <DialogHeader>
          <DialogTitle>{props.title}</DialogTitle>
          <DialogDescription>Not available yet.</DialogDescription>
        </DialogHeader>
        {props.children}
      </DialogContent>
    </Dialog>
  )
}
