// Picks how a request is sent. Inside the desktop shell the command transport
// is loaded on first use; a plain browser has no transport yet.
import { hasIpcBridge } from '../../shell/ipc'
import type { Transport } from './types'

let ipc: Promise<Transport> | null = null

export function loadTransport(): Promise<Transport> {
  if (!hasIpcBridge()) return Promise.reject(new Error('Sending requests needs the desktop shell'))
  ipc ??= import('./IpcTransport').then((m) => new m.IpcTransport())
  return ipc
}
