// Placeholder until the GTK backend lands.
#include <cstdio>

#include "shell/shell.h"

namespace tavelin::shell {

int run(const Config&, SetupHook, InvokeHandler, int, char**) {
  std::fprintf(stderr, "error while running tavelin application: no desktop shell in this build\n");
  return 101;
}

}  // namespace tavelin::shell
