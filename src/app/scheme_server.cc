// The lookup order is: the path itself, path + ".html", path +
// "/index.html", then the entry page. Query and fragment never take part.
#include "app/scheme_server.h"

#include <optional>
#include <vector>

#include "app/assets.h"
#include "app/config.h"
#include "base/ascii.h"
#include "base/json_writer.h"

namespace tavelin {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string content_type(std::string_view path, const std::string& bytes) {
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "image/png";
  if (ends_with(path, ".html")) return "text/html";
  if (ends_with(path, ".js") || ends_with(path, ".mjs")) return "text/javascript";
  if (ends_with(path, ".css")) return "text/css";
  if (ends_with(path, ".svg")) return "image/svg+xml";
  if (ends_with(path, ".json")) return "application/json";
  if (ends_with(path, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

bool own_origin(std::string_view origin) {
  if (origin.empty() || origin == config::kOrigin) return true;
#ifdef TAVELIN_DEV
  if (origin == config::kDevOrigin) return true;
#endif
  return false;
}

constexpr std::string_view kSandboxPrefix = "/assets/sandbox-worker-";
constexpr std::string_view kSandboxPolicy =
    "default-src 'none'; script-src 'self' 'unsafe-eval'; connect-src https: http:";
// Our other workers (Vite names them "<name>.worker-<hash>.js") compute
// only; the body worker also reads the response bodies the shell holds,
// and the import worker the desktop store's extraction the shell holds,
// from our own origin and nowhere else.
constexpr std::string_view kWorkerMarker = ".worker-";
constexpr std::string_view kWorkerPolicy = "default-src 'none'; script-src 'self'";
constexpr std::string_view kBodyWorkerPrefix = "/assets/body.worker-";
constexpr std::string_view kBodyWorkerPolicy = "default-src 'none'; script-src 'self'; connect-src 'self'";
constexpr std::string_view kImportWorkerPrefix = "/assets/import.worker-";

}  // namespace

std::string_view worker_policy(std::string_view path) {
  if (!ends_with(path, ".js") || path.substr(0, 8) != "/assets/") return {};
  if (path.substr(0, kSandboxPrefix.size()) == kSandboxPrefix) return kSandboxPolicy;
  if (path.substr(0, kBodyWorkerPrefix.size()) == kBodyWorkerPrefix) return kBodyWorkerPolicy;
  if (path.substr(0, kImportWorkerPrefix.size()) == kImportWorkerPrefix) return kBodyWorkerPolicy;
  if (path.find(kWorkerMarker) != std::string_view::npos) return kWorkerPolicy;
  return {};
}

std::string percent_decode(std::string_view path) {
  std::string out;
  percent_decode(path, out, BadEscape::kKeep);
  return repair_utf8(out);
}

std::string content_security_policy(std::string_view page_path) {
  std::string out;
  std::string_view policy = config::kContentSecurityPolicy;
  while (!policy.empty()) {
    const size_t semi = policy.find(';');
    std::string_view directive = policy.substr(0, semi);
    policy = semi == std::string_view::npos ? std::string_view() : policy.substr(semi + 1);
    // Split the directive into its name and sources at white space.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < directive.size()) {
      while (i < directive.size() && (directive[i] == ' ' || directive[i] == '\t')) ++i;
      const size_t start = i;
      while (i < directive.size() && directive[i] != ' ' && directive[i] != '\t') ++i;
      if (i > start) words.push_back(directive.substr(start, i - start));
    }
    if (words.empty()) continue;
    if (!out.empty()) out += "; ";
    out += words[0];
    for (size_t w = 1; w < words.size(); ++w) {
      out += ' ';
      out += words[w];
      if (words[0] == "script-src" && words[w] == "'self'") {
        for (const char* hash : assets::page_hashes(page_path)) {
          out += ' ';
          out += hash;
        }
      }
    }
  }
  return out;
}

shell::SchemeResponse serve_interface(const shell::SchemeRequest& request) {
  const std::string allow_origin = request.origin.empty() ? std::string(config::kOrigin) : request.origin;
  if (!own_origin(request.origin)) {
    return shell::SchemeResponse{403, {{"Content-Type", "text/plain"}}, "Forbidden"};
  }

  std::string_view url = request.url;
  url = url.substr(0, url.find_first_of("?#"));
  std::string prefix = std::string(config::kScheme) + "://" + std::string(config::kHost);
  std::string_view path;
  if (url.substr(0, prefix.size()) == prefix) path = url.substr(prefix.size());
  if (ends_with(path, "/")) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) {
    decoded = config::kEntryPage;
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }

  const std::string candidates[] = {"/" + decoded, "/" + decoded + ".html", "/" + decoded + "/index.html",
                                    "/" + std::string(config::kEntryPage)};
  for (const std::string& candidate : candidates) {
    std::optional<std::string> bytes = assets::lookup(candidate);
    if (!bytes) continue;
    shell::SchemeResponse r;
    r.status = 200;
    r.headers.emplace_back("Access-Control-Allow-Origin", allow_origin);
    r.headers.emplace_back("Content-Type", content_type(candidate, *bytes));
    if (ends_with(candidate, ".html")) {
      r.body = repair_utf8(*bytes);
      r.headers.emplace_back("Content-Security-Policy", content_security_policy(candidate));
    } else {
      if (auto policy = worker_policy(candidate); !policy.empty()) {
        r.headers.emplace_back("Content-Security-Policy", std::string(policy));
      }
      r.body = std::move(*bytes);
    }
    return r;
  }
  return shell::SchemeResponse{
      500,
      {{"Access-Control-Allow-Origin", allow_origin}, {"Content-Type", "text/plain"}},
      "failed to find the entry page " + std::string(config::kEntryPage)};
}

}  // namespace tavelin
