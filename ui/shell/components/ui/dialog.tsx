import type { ComponentProps } from 'react'
import * as DialogPrimitive from '@radix-ui/react-dialog'
import { X } from 'lucide-react'
import { cn } from '../../lib/utils'

const Dialog = DialogPrimitive.Root
const DialogTrigger = DialogPrimitive.Trigger
const DialogPortal = DialogPrimitive.Portal
const DialogClose = DialogPrimitive.Close

/**
 * The backdrop of a modal dialog: the whole window in black at 80 %, inside
 * the dialog's portal, so it shows exactly while the dialog does. A plain
 * element: the primitive's own overlay also locks the page's scrolling by
 * adding a style sheet to the document at every open and removing it at
 * every close, and each makes the engine restyle the whole page before the
 * dialog's first frame. The frame never scrolls the page, and the backdrop
 * already keeps the pointer and the wheel from what lies under it. A press
 * on it is a press outside the panel, which closes the dialog; it takes the
 * pointer while the modal dialog turns it off for the rest of the page.
 */
function DialogOverlay({ className, style, ...props }: ComponentProps<'div'>) {
  return <div data-state="open" className={cn('fixed inset-0 z-50 bg-black/80', className)} style={{ pointerEvents: 'auto', ...style }} {...props} />
}

/** The modal panel over a backdrop, with a close button in its corner. */
function DialogContent({ className, children, ...props }: ComponentProps<typeof DialogPrimitive.Content>) {
  return (
    <DialogPortal>
      <DialogOverlay />
      <DialogPrimitive.Content
        className={cn(
          'fixed top-[50%] left-[50%] z-50 grid w-full max-w-lg translate-x-[-50%] translate-y-[-50%] gap-4 border bg-background p-6 shadow-lg sm:rounded-lg',
          className,
        )}
        {...props}
      >
        {children}
        <DialogPrimitive.Close className="absolute top-4 right-4 rounded-sm opacity-70 transition-opacity outline-none hover:opacity-100 focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background disabled:pointer-events-none">
          <X className="size-4" />
          <span className="sr-only">Close</span>
        </DialogPrimitive.Close>
      </DialogPrimitive.Content>
    </DialogPortal>
  )
}

/**
 * A dialog panel drawn where its caller places it, inside the caller's
 * layout: no portal, no backdrop, no close button. For a small prompt that
 * belongs to the element it asks about.
 */
function DialogPanel({ className, ...props }: ComponentProps<typeof DialogPrimitive.Content>) {
  return <DialogPrimitive.Content className={cn('z-50 rounded-lg border bg-popover text-popover-foreground shadow-lg outline-none', className)} {...props} />
}

function DialogHeader({ className, ...props }: ComponentProps<'div'>) {
  return <div className={cn('flex flex-col space-y-1.5 text-center sm:text-left', className)} {...props} />
}

function DialogFooter({ className, ...props }: ComponentProps<'div'>) {
  return <div className={cn('flex flex-col-reverse sm:flex-row sm:justify-end sm:space-x-2', className)} {...props} />
}

function DialogTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return <DialogPrimitive.Title className={cn('text-lg leading-none font-semibold tracking-tight', className)} {...props} />
}

function DialogDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return <DialogPrimitive.Description className={cn('text-sm text-muted-foreground', className)} {...props} />
}

export {
  Dialog,
  DialogTrigger,
  DialogPortal,
  DialogClose,
  DialogOverlay,
  DialogContent,
  DialogPanel,
  DialogHeader,
  DialogFooter,
  DialogTitle,
  DialogDescription,
}
