import { useEffect, useId, useRef, type ComponentProps, type ReactNode } from 'react'
import { createPortal } from 'react-dom'
import * as DialogPrimitive from '@radix-ui/react-dialog'
import { DismissableLayer } from '@radix-ui/react-dismissable-layer'
import { FocusScope } from '@radix-ui/react-focus-scope'
import { hideOthers } from '@radix-ui/utils/aria-hidden'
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

const panelClass =
  'fixed top-[50%] left-[50%] z-50 grid w-full max-w-lg translate-x-[-50%] translate-y-[-50%] gap-4 border bg-background p-6 shadow-lg sm:rounded-lg'
const closeClass =
  'absolute top-4 right-4 rounded-sm opacity-70 transition-opacity outline-none hover:opacity-100 focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background disabled:pointer-events-none'
const titleClass = 'text-lg leading-none font-semibold tracking-tight'
const descriptionClass = 'text-sm text-muted-foreground'

/** The modal panel over a backdrop, with a close button in its corner. */
function DialogContent({ className, children, ...props }: ComponentProps<typeof DialogPrimitive.Content>) {
  return (
    <DialogPortal>
      <DialogOverlay />
      <DialogPrimitive.Content className={cn(panelClass, className)} {...props}>
        {children}
        <DialogPrimitive.Close className={closeClass}>
          <X className="size-4" />
          <span className="sr-only">Close</span>
        </DialogPrimitive.Close>
      </DialogPrimitive.Content>
    </DialogPortal>
  )
}

interface QuickDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  /** The dialog's name for assistive technology (not shown). */
  title: string
  /** Its description for assistive technology (not shown). */
  description: string
  className?: string
  children?: ReactNode
}

/**
 * A modal dialog drawn as `Dialog` with `DialogContent` draws one (backdrop,
 * panel, close button), for a dialog that opens at a key press and must show
 * within a frame. It is as modal: the focus stays inside (Tab and Shift+Tab
 * go round its fields), Escape and a press outside the panel close it, a
 * press outside reaches nothing under the backdrop, and assistive technology
 * sees only the dialog. The dialog primitive does two more things at every
 * open and close, each of which makes the engine restyle or lay out the
 * whole page before the dialog's first frame: it turns the body's
 * pointer-events off (an inherited property) and puts a focusable guard at
 * each end of the body. Here the backdrop, which covers the window, takes the
 * pointer instead, and the focus trap needs no guards: Tab is kept inside by
 * the trap's own key handling. It joins the primitives' stacks of layers and
 * focus traps, so it works over and under their dialogs and menus.
 */
function QuickDialog({ open, ...props }: QuickDialogProps) {
  if (!open) return null
  return createPortal(<QuickDialogLayer {...props} />, document.body)
}

function QuickDialogLayer({ onOpenChange, title, description, className, children }: Omit<QuickDialogProps, 'open'>) {
  const panel = useRef<HTMLDivElement>(null)
  const titleId = useId()
  const descriptionId = useId()
  useEffect(() => {
    const node = panel.current
    if (node) return hideOthers(new Set([node]), node.ownerDocument.body)
  }, [])
  const close = () => onOpenChange(false)
  return (
    <>
      <DialogOverlay />
      {/* As the kit's dialog: the focus is not put back where it was when the dialog closes. */}
      <FocusScope asChild loop trapped onUnmountAutoFocus={(event) => event.preventDefault()}>
        <DismissableLayer
          ref={panel}
          role="dialog"
          aria-labelledby={titleId}
          aria-describedby={descriptionId}
          data-state="open"
          className={cn(panelClass, className)}
          deferPointerDownOutside
          onPointerDownOutside={(event) => {
            // As the kit's dialog: a right-click outside (or Ctrl with the left button) keeps it open.
            const e = event.detail.originalEvent
            if (e.button === 2 || (e.button === 0 && e.ctrlKey)) event.preventDefault()
          }}
          onFocusOutside={(event) => event.preventDefault()}
          onDismiss={close}
        >
          <h2 id={titleId} className={cn(titleClass, 'sr-only')}>
            {title}
          </h2>
          <p id={descriptionId} className={cn(descriptionClass, 'sr-only')}>
            {description}
          </p>
          {children}
          <button type="button" className={closeClass} onClick={close}>
            <X className="size-4" />
            <span className="sr-only">Close</span>
          </button>
        </DismissableLayer>
      </FocusScope>
    </>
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
  return <DialogPrimitive.Title className={cn(titleClass, className)} {...props} />
}

function DialogDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return <DialogPrimitive.Description className={cn(descriptionClass, className)} {...props} />
}

export {
  Dialog,
  DialogTrigger,
  DialogPortal,
  DialogClose,
  DialogOverlay,
  DialogContent,
  QuickDialog,
  DialogPanel,
  DialogHeader,
  DialogFooter,
  DialogTitle,
  DialogDescription,
}
