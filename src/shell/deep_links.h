// Deep links on the command line: the program reads no other arguments.
#pragma once

#include <string>
#include <vector>

namespace tavelin::shell {

// The arguments (after the program name) that are links of one of
// `schemes` ("tavelin:..."; the scheme compared without regard to case).
// Everything else is ignored.
std::vector<std::string> deep_links_in(int argc, char** argv, const std::vector<std::string>& schemes);

}  // namespace tavelin::shell
