// The private scheme: registration, and answering its requests.
//
// Requests under the bridge's transport prefix go to the bridge; every
// other request goes to Config::serve with the request's address and
// Origin header. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/outbox.h"
#include "shell/shell.h"

namespace tavelin::shell::gtk {

struct AppState;

// Registers Config::scheme on `context` as secure and CORS-enabled.
void register_scheme(AppState& app, WebKitWebContext* context);

// Finishes `request` with `response` (status, headers, body). The body is
// moved into the stream that WebKit reads, not copied.
void respond(WebKitURISchemeRequest* request, SchemeResponse response);

// As respond, with `body` as the body: the stream reads the slice's shared
// buffer in place.
void respond_slice(WebKitURISchemeRequest* request, SchemeResponse head, Slice body);

}  // namespace tavelin::shell::gtk
