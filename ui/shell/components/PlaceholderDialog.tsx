// A dialog that only names itself, for parts this version does not include.
import type { ReactNode } from 'react'
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from './ui'

export function PlaceholderDialog(props: {
  open: boolean
  onOpenChange: (open: boolean) => void
  title: string
  testId: string
  description?: string
  children?: ReactNode
}) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent data-testid={props.testId}>
        <DialogHeader>
          <DialogTitle>{props.title}</DialogTitle>
          <DialogDescription>{props.description ?? 'This version of Tavelin does not include this.'}</DialogDescription>
        </DialogHeader>
        {props.children}
      </DialogContent>
    </Dialog>
  )
}
