/*
 * Serves the application's private URI scheme inside WebKit. Each request goes either to the
 * bridge, when its path starts with the transport prefix, or to Config::serve, and the answer goes
 * back as a WebKit response read from a memory stream. respond and respond_slice wrap their body
 * in GBytes whose free function deletes the object backing it, so the bytes stay valid until
 * WebKit has read them. register_scheme passes the AppState as callback data, so that state must
 * outlive the web context.
 */
#include "shell/gtk/scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "shell/gtk/app_state.h"
#include "shell/gtk/bridge.h"
#include "shell/wire.h"

namespace tavelin::shell::gtk {
namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<AppState*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string origin;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* value = soup_message_headers_get_one(headers, "Origin")) origin = value;
  }
  // A null path is treated as empty; substr stops at the path's length, so a path shorter than the
  // prefix fails the comparison instead of throwing.
  const std::string_view p = path ? path : "";
  if (p.substr(0, wire::kTransportPrefix.size()) == wire::kTransportPrefix) {
    app.bridge->handle_transport(request, p, origin);
    return;
  }
  respond(request, app.config.serve(SchemeRequest{uri ? uri : "", origin}));
}

}  // namespace

void register_scheme(AppState& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, app.config.scheme.c_str(), on_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, app.config.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app.config.scheme.c_str());
}

namespace {

// Takes over the caller's reference to bytes: the memory stream holds its own reference, so the
// local one is dropped at once, and the buffer is freed only when WebKit releases the stream.
void finish(WebKitURISchemeRequest* request, const SchemeResponse& head, GBytes* bytes) {
  const gsize length = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(head.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : head.headers) {
    // The header name is compared without regard to case, and a match also sets the response's
    // content type; every header, that one included, still goes into the header list.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(r, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(r, headers);
  webkit_uri_scheme_request_finish_with_response(request, r);
  g_object_unref(r);
}

}  // namespace

void respond(WebKitURISchemeRequest* request, SchemeResponse response) {
  // The heap string is deleted by the GBytes free function, so its data outlives this call.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  finish(request, response, bytes);
}

void respond_slice(WebKitURISchemeRequest* request, SchemeResponse head, Slice body) {
  // The heap copy of the slice keeps its buffer referenced; the bytes cover size bytes starting at
  // offset within that buffer.
  auto* keep = new Slice(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(keep->buffer->data() + keep->offset, keep->size,
                                             [](gpointer p) { delete static_cast<Slice*>(p); }, keep);
  finish(request, head, bytes);
}

}  // namespace tavelin::shell::gtk
