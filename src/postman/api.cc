// The Postman API commands on one libcurl handle per command.
//
// libcurl would follow redirects to any origin with every custom header,
// the key among them; redirects are therefore followed here, hop by hop,
// and only while they stay on the API host's origin. Each answer's body is
// taken up to the host's limit, as the executor bounds its bodies, so that
// a huge answer fails clearly instead of taking the memory with it.
#include "postman/api.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <climits>
#include <memory>

#include "http/curl_easy.h"
#include "http/reason_phrases.h"
#include "http/url.h"
#include "postman/json_text.h"

namespace tavelin::postman {
namespace {

// Hops followed on the API host before the command gives up.
constexpr int kMaxRedirects = 10;

using http::curl::Easy;
using http::curl::HeaderList;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// By the parsed host only: a name that merely begins like a loopback
// address ("127.attacker.example") is an ordinary name.
bool is_loopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  std::string v6_text = host;
  if (v6_text.size() > 2 && v6_text.front() == '[' && v6_text.back() == ']') {
    v6_text = v6_text.substr(1, v6_text.size() - 2);
  }
  in6_addr v6{};
  return inet_pton(AF_INET6, v6_text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// "256 MiB", "8 KiB" or "16 bytes".
std::string size_text(size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// What one hop collects. Only the last head block counts (interim 1xx
// blocks come first).
struct Hop {
  long status = 0;
  bool head_done = false;
  bool too_large = false;  // the body passed max_body; the transfer stopped there
  size_t max_body = kMaxAnswerBytes;
  std::string location;
  std::string body;

  void reset() {
    status = 0;
    head_done = false;
    too_large = false;
    location.clear();
    body.clear();
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  const size_t total = size * count;
  auto* hop = static_cast<Hop*>(user);
  std::string_view line(data, total);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    hop->status = 0;
    hop->location.clear();
    const size_t space = line.find(' ');
    for (size_t i = space == std::string_view::npos ? line.size() : space + 1; i < line.size(); ++i) {
      if (line[i] < '0' || line[i] > '9') break;
      hop->status = hop->status * 10 + (line[i] - '0');
    }
  } else if (line.empty()) {
    if (hop->status >= 200 || hop->status == 101) hop->head_done = true;
  } else {
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon == 8 && curl_strnequal(line.data(), "location", 8)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      hop->location = value;
    }
  }
  return total;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  const size_t total = size * count;
  auto* hop = static_cast<Hop*>(user);
  if (total > hop->max_body - hop->body.size()) {
    hop->too_large = true;
    return 0;
  }
  try {
    hop->body.append(data, total);
  } catch (...) {
    return 0;
  }
  return total;
}

std::string status_text(long status) {
  const std::string code = std::to_string(status);
  return std::string(code.size() < 3 ? 3 - code.size() : 0, '0') + code + " " +
         std::string(http::reason_phrase(static_cast<uint16_t>(status)));
}

// An answer whose head arrived. `body_error` is set when the body could
// not be read to its end.
struct Answer {
  long status = 0;
  std::string body;
  std::string body_error;
  bool success() const { return status >= 200 && status <= 299; }
};

// One client per command invocation: the handle, its header list and the
// parsed API origin.
class Client {
 public:
  static Result<Client> open(const ApiHost& host, const std::string& api_key) {
    if (!host.error.empty()) return err("Network error: " + host.error);
    // A header value cannot hold these; sent anyway they would end the
    // header and start another of the caller's choosing.
    if (api_key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return err("Network error: the API key holds a line break or a NUL character");
    }
    auto origin = http::parse_url(host.base);
    if (!origin.ok()) return err("Network error: " + origin.error());
    if (http::curl::global_init() != CURLE_OK) return err("Network error: the HTTP library could not start");
    Client client;
    client.base_ = host.base;
    client.hop_.max_body = host.max_answer_bytes;
    client.origin_ = std::move(origin).value();
    client.easy_.reset(curl_easy_init());
    if (!client.easy_) return err("Network error: the HTTP library could not create a transfer handle");
    // "X-Api-Key;" is libcurl's form for a header with an empty value.
    const std::string header = api_key.empty() ? "X-Api-Key;" : "X-Api-Key: " + api_key;
    client.headers_.reset(curl_slist_append(nullptr, header.c_str()));
    if (!client.headers_) return err("Network error: out of memory");
    http::curl::OptionSetter set(client.easy_.get());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Encoded identifiers must reach the host as written.
    set(CURLOPT_PATH_AS_IS, 1L);
    // No time limit: libcurl would otherwise stop connecting after 300 s.
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    set(CURLOPT_HTTPHEADER, client.headers_.get());
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    if (set.result() != CURLE_OK) return err(std::string("Network error: ") + curl_easy_strerror(set.result()));
    return client;
  }

  // GET `path` (starting with "/"). Fails with "Network error: {}" when no
  // answer head arrives.
  Result<Answer> get(const std::string& path) {
    std::string url = base_ + path;
    for (int hop_count = 0;; ++hop_count) {
      hop_.reset();
      char error_buffer[CURL_ERROR_SIZE] = {0};
      CURL* c = easy_.get();
      curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
      curl_easy_setopt(c, CURLOPT_HEADERDATA, static_cast<void*>(&hop_));
      curl_easy_setopt(c, CURLOPT_WRITEDATA, static_cast<void*>(&hop_));
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      const CURLcode rc = curl_easy_perform(c);
      curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
      const std::string why = http::curl::describe(rc, error_buffer);
      if (!hop_.head_done) return err("Network error: " + (rc == CURLE_OK ? std::string("no answer") : why));
      if (is_redirect(hop_.status) && !hop_.location.empty()) {
        auto next = http::resolve_url(origin_, hop_.location);
        // Off the API host the redirect is not followed: it is the answer.
        if (next.ok() && http::same_origin(origin_, next.value())) {
          if (hop_count == kMaxRedirects) return err("Network error: too many redirects");
          url = next.value().text;
          continue;
        }
      }
      Answer answer;
      answer.status = hop_.status;
      answer.body = std::move(hop_.body);
      if (hop_.too_large) {
        answer.body_error = "response body larger than " + size_text(hop_.max_body);
      } else if (rc != CURLE_OK) {
        answer.body_error = "error reading the response body: " + why;
      }
      return answer;
    }
  }

 private:
  Client() = default;

  std::string base_;
  http::Url origin_;
  Easy easy_;
  HeaderList headers_;
  Hop hop_;
};

// The common procedure: one GET, the status checked against `status_message`
// ("Failed to get workspace (status {})"), the body parsed.
Result<Json> fetch(Client& client, const std::string& path, std::string_view status_message) {
  TRY_ASSIGN(Answer answer, client.get(path));
  if (!answer.success()) {
    std::string text(status_message);
    text.replace(text.find("{}"), 2, status_text(answer.status));
    return err(text);
  }
  if (!answer.body_error.empty()) return err(answer.body_error);
  auto parsed = parse_json(answer.body);
  if (!parsed.ok()) return err("error decoding response body: " + parsed.error());
  return std::move(parsed).value();
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// Items of `list` with a text id and name as {id, name, `third`}, the
// third member a text or null. Records keep this member order.
std::string id_name_records(const Json* list, const char* third) {
  std::string text = "[";
  if (list && list->is_array()) {
    for (const Json& item : *list) {
      const std::string* id = string_member(item, "id");
      const std::string* name = string_member(item, "name");
      if (!id || !name) continue;
      const std::string* extra = string_member(item, third);
      if (text.size() > 1) text += ",";
      text += "{\"id\":" + Json(*id).dump() + ",\"name\":" + Json(*name).dump() + ",\"" + third +
              "\":" + (extra ? Json(*extra).dump() : std::string("null")) + "}";
    }
  }
  return text + "]";
}

const Json* workspace_list(const Json& answer, const char* key) {
  const Json* workspace = member(answer, "workspace");
  return workspace ? member(*workspace, key) : nullptr;
}

}  // namespace

ApiHost api_host_from_setting(const char* value) {
  std::string text = value && *value ? value : kDefaultApiBase;
  while (!text.empty() && text.back() == '/') text.pop_back();
  auto url = http::parse_url(text);
  if (!url.ok()) return ApiHost{text, "the Postman API address " + text + " is not usable: " + url.error()};
  if (url->scheme != "https" && !is_loopback(url->host)) {
    return ApiHost{text, "the Postman API address " + text + " is not an https address"};
  }
  if (text.find_first_of("?#") != std::string::npos) {
    return ApiHost{text, "the Postman API address " + text + " holds a query or fragment"};
  }
  return ApiHost{text, ""};
}

std::string encode_segment(const std::string& segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '~';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

Result<std::string> verify_key(const ApiHost& host, const std::string& api_key) {
  TRY_ASSIGN(Client client, Client::open(host, api_key));
  TRY_ASSIGN(Answer answer, client.get("/me"));
  if (!answer.success()) return err("Invalid API key (status " + status_text(answer.status) + ")");
  if (!answer.body_error.empty()) return err("Failed to parse response: " + answer.body_error);
  auto parsed = parse_json(answer.body);
  if (!parsed.ok()) return err("Failed to parse response: error decoding response body: " + parsed.error());
  return write_json(parsed.value());
}

Result<std::string> list_workspaces(const ApiHost& host, const std::string& api_key) {
  TRY_ASSIGN(Client client, Client::open(host, api_key));
  TRY_ASSIGN(Json answer, fetch(client, "/workspaces", "Failed to list workspaces (status {})"));
  return id_name_records(member(answer, "workspaces"), "type");
}

Result<std::string> list_collections(const ApiHost& host, const std::string& api_key,
                                     const std::string& workspace_id) {
  TRY_ASSIGN(Client client, Client::open(host, api_key));
  TRY_ASSIGN(Json answer,
             fetch(client, "/workspaces/" + encode_segment(workspace_id), "Failed to get workspace (status {})"));
  return id_name_records(workspace_list(answer, "collections"), "uid");
}

Result<std::string> list_environments(const ApiHost& host, const std::string& api_key,
                                      const std::string& workspace_id) {
  TRY_ASSIGN(Client client, Client::open(host, api_key));
  TRY_ASSIGN(Json answer,
             fetch(client, "/workspaces/" + encode_segment(workspace_id), "Failed to get workspace (status {})"));
  std::vector<std::string> ids;
  if (const Json* list = workspace_list(answer, "environments"); list && list->is_array()) {
    for (const Json& item : *list) {
      if (const std::string* id = string_member(item, "id")) ids.push_back(*id);
    }
  }
  Json environments = Json::array();
  for (const std::string& id : ids) {
    // Any status counts when the body carries an environment.
    auto one = client.get("/environments/" + encode_segment(id));
    if (!one.ok() || !one->body_error.empty()) continue;
    auto parsed = parse_json(one->body);
    if (!parsed.ok()) continue;
    if (const Json* environment = member(parsed.value(), "environment")) environments.push_back(*environment);
  }
  return write_json(environments);
}

Result<std::string> get_collection(const ApiHost& host, const std::string& api_key,
                                   const std::string& collection_id) {
  TRY_ASSIGN(Client client, Client::open(host, api_key));
  TRY_ASSIGN(Json answer, fetch(client, "/collections/" + encode_segment(collection_id),
                                "Failed to get collection (status {})"));
  const Json* collection = member(answer, "collection");
  if (!collection) return err("Response missing 'collection' field");
  return write_json(*collection);
}

}  // namespace tavelin::postman
