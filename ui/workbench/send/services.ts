// The page's own transport and script sandbox, for the send flow.
import { pageSandbox } from '../sandbox/sandbox'
import { loadTransport } from '../transport/RequestTransport'
import type { SendServices } from './sendFlow'

export const PAGE_SERVICES: SendServices = {
  loadTransport,
  runScript: (script, context) => pageSandbox.run(script, context),
}
