// Entry of the injected page transport. The shell puts a block-scoped
// constant named `wire.optionsName` in front of the built script, holding
// this window's values as a JSON literal.
import { installPageTransport } from './page-transport'
import type { BridgeOptions } from './wire'

declare const __tavelinBridgeOptions: BridgeOptions

installPageTransport(window, __tavelinBridgeOptions)
