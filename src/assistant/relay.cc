// stream_ai_chat on libcurl's easy interface: the write callback is the
// relay's loop, one network piece per call. The response code is read when
// the first piece arrives, which is after the head; an error answer is
// collected whole instead of forwarded.
#include "assistant/relay.h"

#include <curl/curl.h>

#include <memory>

#include "assistant/utf8_stream.h"
#include "base/json_writer.h"
#include "http/curl_easy.h"

namespace tavelin::assistant {
namespace {

using http::curl::describe;

// A key goes into a header line as it stands; a line break in it would
// start a header of the caller's choosing.
bool is_header_safe(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

struct Transfer {
  CURL* easy = nullptr;
  const MessageSink* send = nullptr;
  long status = 0;  // 0 until the first piece of the body
  bool forwarding = false;
  Utf8StreamDecoder decoder;
  std::string error_body;
  bool out_of_memory = false;

  void forward(std::string_view text) {
    if (text.empty()) return;
    std::string json;
    json.reserve(text.size() + 16);
    append_json_string(json, text);
    (*send)(std::move(json));
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  const size_t total = size * count;
  auto* t = static_cast<Transfer*>(user);
  try {
    if (t->status == 0) {
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->status);
      t->forwarding = t->status >= 200 && t->status <= 299;
    }
    if (t->forwarding) {
      t->forward(t->decoder.decode(std::string_view(data, total)));
    } else {
      t->error_body.append(data, total);
    }
  } catch (...) {
    t->out_of_memory = true;
    return 0;
  }
  return total;
}

}  // namespace

Status stream_ai_chat(std::string_view api_key, std::string_view body, const MessageSink& send,
                      const RelayOptions& options) {
  const CURLcode init = http::curl::global_init();
  if (init != CURLE_OK) return err(std::string("Failed to build HTTP client: ") + curl_easy_strerror(init));
  http::curl::Easy easy(curl_easy_init());
  if (!easy) return err("Failed to build HTTP client: the HTTP library could not create a transfer handle");

  Transfer transfer;
  transfer.easy = easy.get();
  transfer.send = &send;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  CURL* c = easy.get();
  http::curl::OptionSetter set(c);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  if (set.result() != CURLE_OK) {
    return err(std::string("Failed to build HTTP client: ") + curl_easy_strerror(set.result()));
  }

  if (!is_header_safe(api_key)) {
    return err("Request failed: the API key is not a valid header value (it holds a line break or another "
               "control character)");
  }
  curl_slist* list = nullptr;
  bool listed = true;
  const auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) {
      listed = false;
      return;
    }
    list = grown;
  };
  // "name;" is libcurl's form for an empty value; "name:" would drop it.
  append(api_key.empty() ? std::string("x-api-key;") : "x-api-key: " + std::string(api_key));
  append("anthropic-version: " + std::string(kAnthropicVersion));
  append("content-type: application/json");
  // A large body would otherwise wait for "100 Continue" first.
  append("Expect:");
  http::curl::HeaderList headers(list);
  if (!listed) return err("Request failed: out of memory");

  set(CURLOPT_URL, options.endpoint.c_str());
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_POST, 1L);
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  set(CURLOPT_POSTFIELDS, body.data());
  if (set.result() != CURLE_OK) return err("Request failed: " + std::string(curl_easy_strerror(set.result())));

  CURLcode rc = curl_easy_perform(c);
  if (transfer.out_of_memory) {
    rc = CURLE_OUT_OF_MEMORY;
    error_buffer[0] = '\0';
  }
  if (transfer.status == 0) {
    // No body arrived: either nothing arrived at all, or a head with an
    // empty body.
    if (rc != CURLE_OK) {
      long code = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
      if (code == 0) return err("Request failed: " + describe(rc, error_buffer));
      transfer.status = code;
      transfer.forwarding = code >= 200 && code <= 299;
    } else {
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.status);
      transfer.forwarding = transfer.status >= 200 && transfer.status <= 299;
    }
  }
  if (!transfer.forwarding) {
    // A body that broke off counts as unreadable: the message carries none.
    const std::string text = rc == CURLE_OK ? repair_utf8(transfer.error_body) : std::string();
    return err("Anthropic API error (" + std::to_string(transfer.status) + "): " + text);
  }
  transfer.forward(transfer.decoder.finish());
  if (rc != CURLE_OK) return err(describe(rc, error_buffer));
  return Status::Ok();
}

}  // namespace tavelin::assistant
