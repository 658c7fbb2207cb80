// The guide's reading of the desktop store: in the desktop shell the
// extraction's text stays with the back end and the import worker reads,
// parses and converts it, so that the window keeps painting however large
// the store; elsewhere (no shell, no worker) it is read on the page.
import { hasIpcBridge } from '../../shell/ipc'
import { readHeldExtractionOffThread } from '../import/convert-off-thread'
import { readHeldText } from '../import/held-text'
import { readExtraction, readExtractionHere, type ExtractionReader } from './flows'

export const readExtractionOffThread: ExtractionReader = async (api) => {
  if (!hasIpcBridge() || typeof api.postmanAppData.hold !== 'function') return readExtractionHere(api)
  const held = await api.postmanAppData.hold()
  const got = await readHeldExtractionOffThread(held)
  if (got) return got.read ? { ...got.read, collections: got.collections } : null
  return readExtraction(await readHeldText(held.handle, held.bytes, location.origin))
}
