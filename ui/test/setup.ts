import '@testing-library/jest-dom/vitest'
import { configure } from '@testing-library/react'

// findBy and waitFor give up after a second by default, which a machine
// busy with other builds can take for one render; they still return as soon
// as what they wait for is there.
configure({ asyncUtilTimeout: 10_000 })

// jsdom lacks a few layout APIs that the accessible primitives call.
class NoopResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= NoopResizeObserver as unknown as typeof ResizeObserver
// Files that run in the node environment (transports, sandbox) have no DOM.
if (typeof Element !== 'undefined') {
  Element.prototype.scrollIntoView ??= function scrollIntoView() {}
  Element.prototype.hasPointerCapture ??= () => false
  Element.prototype.releasePointerCapture ??= () => {}
}
