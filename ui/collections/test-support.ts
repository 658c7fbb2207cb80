// What the accessible primitives need of a browser that the test document
// lacks. Imported by the component tests of this folder.
class NoResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}

const g = globalThis as unknown as Record<string, unknown>
g.ResizeObserver ??= NoResizeObserver
const proto = Element.prototype as unknown as Record<string, unknown>
proto.hasPointerCapture ??= () => false
proto.setPointerCapture ??= () => {}
proto.releasePointerCapture ??= () => {}
proto.scrollIntoView ??= () => {}

/** A drag's data carrier, as far as the tree reads it. */
export function dragData(entries: Record<string, string>): DataTransfer {
  const data = { ...entries }
  return {
    types: Object.keys(data),
    getData: (type: string) => data[type] ?? '',
    setData: (type: string, value: string) => {
      data[type] = value
    },
    dropEffect: 'none',
    effectAllowed: 'all',
  } as unknown as DataTransfer
}
