// The program's start-up: builds the shell configuration on a thread of its
// own, then hands the main thread to the shell's event loop.
#pragma once

namespace tavelin {

// Runs the application; returns the process exit status. 101 when the
// configuration thread cannot be started or the shell cannot be built.
// `argv` is passed to the shell for deep links; nothing else reads it.
int run(int argc, char** argv);

}  // namespace tavelin
