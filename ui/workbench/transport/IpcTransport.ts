// Sends a request through the back end's HTTP executor. Kept in a file of its
// own so that the page loads it only when the first request goes out; it
// reaches the bridge directly so that it shares no chunk with the main script.
import { invoke } from '../../shell/ipc'
import type { CommandName } from '../../shell/data/commands'
import type { RequestConfig, RequestResponse } from './types'

const EXECUTE: CommandName = 'execute_request'

export class IpcTransport {
  execute(config: RequestConfig): Promise<RequestResponse> {
    return invoke<RequestResponse>(EXECUTE, { config })
  }
}
