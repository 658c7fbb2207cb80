// Where the user's provider key is kept: the system's credential store,
// reached through the back end's `get_ai_api_key` and `set_ai_api_key`.
// Outside the desktop shell there is no credential store, and the key
// lives in this page's memory only.
//
// Earlier versions kept the key in local storage, as it stands or as
// "obf:" and its Base64. Such a key is moved into the credential store on
// first read, and the local-storage entry goes only once a store that
// outlasts the program has taken it: a failing store, or one that fell
// back to memory, never loses the key. Removing the key removes that
// entry too, or the next start would bring the key back.
import { callCommand } from '../shell/data/commands'
import { hasIpcBridge } from '../shell/ipc'

export const LEGACY_KEY_STORAGE = 'tavelin-anthropic-key'

// The key for this page's life only, where no keyring could keep it: one for the page by design.
let pageOnlyKey: string | null = null

/** The key of the earlier local-storage form, or null when there is none. */
export function decodeLegacyKey(stored: string | null): string | null {
  if (!stored) return null
  if (!stored.startsWith('obf:')) return stored
  try {
    const binary = atob(stored.slice(4))
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0))
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes)
  } catch {
    return stored
  }
}

function readLegacy(): string | null {
  try {
    return window.localStorage.getItem(LEGACY_KEY_STORAGE)
  } catch {
    return null
  }
}

function removeLegacy(): void {
  try {
    window.localStorage.removeItem(LEGACY_KEY_STORAGE)
  } catch {
    // Nothing to do: a storage that cannot be written cannot be cleaned.
  }
}

/** The stored key, or null; rejects with the store's error text. */
export async function loadApiKey(): Promise<string | null> {
  if (!hasIpcBridge()) return pageOnlyKey
  const stored = await callCommand<string | null>('get_ai_api_key')
  if (stored) return stored
  const legacy = decodeLegacyKey(readLegacy())
  if (legacy === null) return null
  await callCommand<null>('set_ai_api_key', { key: legacy })
  if (await callCommand<boolean>('ai_api_key_store_lasting')) removeLegacy()
  return legacy
}

/** Stores `key`; the empty text removes the entry. Rejects with the store's error text. */
export async function saveApiKey(key: string): Promise<void> {
  if (key === '') removeLegacy()
  if (!hasIpcBridge()) {
    pageOnlyKey = key === '' ? null : key
    return
  }
  await callCommand<null>('set_ai_api_key', { key })
}
