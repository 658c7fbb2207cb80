// The relay between the page transport and the native side.
//
// The shell injects this script at document start into its own script
// world of the top frame; the message handler lives in that world only, so
// neither the page's scripts nor any frame can reach it. The relay forwards
// what the page transport dispatched on the window's document and nothing
// else: nothing a frame sent, and no window message at all.
//
// A call carries nothing that tells which script made it: a frame of the
// window's own origin can build one from the window's own functions (its
// timer, its dispatchEvent bound to its document), schedule it and remove
// itself before it runs, and the call then looks in every way like the
// window's own. What can be told is the origin of the frames the window's
// document has held: a sandboxed frame without allow-same-origin has an
// opaque origin and cannot reach the document at all, but once a frame
// that may share the window's origin has been there, any later call may be
// one it left behind, so the relay takes nothing more until the page is
// loaded again; each refused call fails at once, saying so. The
// application itself shows no frame, so its own calls never meet this.
import { RELAY_EVENT, wire, type BridgeOptions } from './wire'

/** What the relay uses of the window, as seen from the shell's world. */
export interface RelayHost {
  readonly top: unknown
  readonly location: { readonly origin: string }
  /** The window's child frames; the application itself shows none. */
  readonly frames: { readonly length: number }
  readonly webkit: { readonly messageHandlers: Record<string, { postMessage(message: string): void } | undefined> }
  readonly document: Node & { addEventListener(type: string, listener: (event: Event) => void): void }
  readonly MutationObserver: typeof MutationObserver
}

/** Elements that open a browsing context of their own. */
const FRAME_ELEMENTS = 'iframe, frame, object, embed'

/** Whether a frame with this sandbox attribute (null: none) keeps the origin of its document. */
function sandboxKeepsOrigin(sandbox: string | null): boolean {
  return sandbox === null || sandbox.split(/\s+/).some((token) => token.toLowerCase() === 'allow-same-origin')
}

/** Whether the frame element may show a document of the window's own origin. */
function mayShareOrigin(element: Element): boolean {
  const name = element.localName
  // An object or an embed has no sandbox to take the origin away.
  if (name !== 'iframe' && name !== 'frame') return true
  return sandboxKeepsOrigin(element.getAttribute('sandbox'))
}

function holdsOwnOriginFrame(node: Node): boolean {
  if (node.nodeType !== 1) return false
  const element = node as Element
  const found = [element, ...Array.from(element.querySelectorAll(FRAME_ELEMENTS))]
  // An open shadow root holds frames that the document's observer never sees.
  const root = element.shadowRoot
  if (root) found.push(...Array.from(root.querySelectorAll(FRAME_ELEMENTS)))
  return found.some((e) => e.matches(FRAME_ELEMENTS) && mayShareOrigin(e))
}

/** Installs the relay on `host` when it is the top frame of one of the application's own origins. */
export function installRelay(host: RelayHost, options: Pick<BridgeOptions, 'origins'>): void {
  if (host.top !== host || !options.origins.includes(host.location.origin)) return
  const handler = host.webkit.messageHandlers[wire.messageHandler]
  if (!handler) return
  // Only scripts that can reach the window's document dispatch on it: its
  // own scripts and those of a same-origin frame; frames of other origins
  // and sandboxed frames cannot. The event is dispatched by script, so it
  // is never a trusted one.
  let heldOwnFrame = false
  // Records are kept for nodes removed again before the observer runs, and
  // the observer runs before any task the frame could have scheduled. A
  // sandbox changed after the frame came counts as it was before as well:
  // the document the frame already shows keeps its origin.
  new host.MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') {
        const target = record.target as Element
        if (target.matches(FRAME_ELEMENTS) && (sandboxKeepsOrigin(record.oldValue) || mayShareOrigin(target))) {
          heldOwnFrame = true
        }
        continue
      }
      for (const node of Array.from(record.addedNodes)) {
        if (holdsOwnOriginFrame(node)) heldOwnFrame = true
      }
    }
  }).observe(host.document, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['sandbox'],
    attributeOldValue: true,
  })
  host.document.addEventListener(RELAY_EVENT, (e) => {
    // While any frame exists, what it dispatched (or had the window
    // dispatch for it) cannot be told apart from the window's own calls.
    if (host.frames.length !== 0 || heldOwnFrame) {
      // The page transport's call then fails at once instead of waiting
      // for an answer that cannot come.
      e.preventDefault()
      return
    }
    const text: unknown = (e as CustomEvent<unknown>).detail
    if (typeof text !== 'string') return
    handler.postMessage(text)
  })
}
