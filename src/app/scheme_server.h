// Serving the embedded interface on the private scheme.
//
// A pure function of the request: no window, no file system. Unknown paths
// fall back to the entry page (client-side routes), and every HTML answer
// carries the content-security policy with the hashes of the embedded
// scripts added to its script-src.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace tavelin {

// Answers one request of the web view. Requests whose Origin is neither
// the application's own nor empty are refused with 403: no other page may
// read the interface or reach the shell through it.
shell::SchemeResponse serve_interface(const shell::SchemeRequest& request);

// The policy header value for `page_path`: the configured policy with the
// page's hash sources appended to script-src after 'self'.
std::string content_security_policy(std::string_view page_path);

// The policy of a worker script: the script sandbox's worker alone may
// compile code at run time; other workers may only load our scripts.
// Empty for files that are not workers. A worker answered without a policy
// header would run unrestricted, so every one gets its own.
std::string_view worker_policy(std::string_view path);

// Percent-decodes `path`; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode(std::string_view path);

}  // namespace tavelin
