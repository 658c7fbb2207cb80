// Entry of the close flush. The build turns it into the body of the
// function the shell calls at close (it returns this promise), not a
// script placed in the page; see build/injected-scripts.ts.
import { flushBeforeClose } from './close-flush'

export default flushBeforeClose(window)
