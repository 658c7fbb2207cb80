// Entry of the injected relay; its options come as for the page transport.
import { installRelay, type RelayHost } from './relay'
import type { BridgeOptions } from './wire'

declare const __tavelinBridgeOptions: BridgeOptions

installRelay(window as unknown as RelayHost, __tavelinBridgeOptions)
