// Serving the embedded interface, checked against whatever interface build
// was embedded: the entry page and its scripts are found through the page.
#include "app/scheme_server.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/assets.h"
#include "shell/wire_constants.h"

namespace tavelin {
namespace {

// Returns the value of the first header whose name matches exactly, case included, or the marker
// "<absent>", so a missing header is compared with EXPECT_EQ just like a present one.
std::string header(const shell::SchemeResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<absent>";
}

// Builds a scheme request from a URL and an optional Origin and answers it through
// serve_interface; the default empty origin is served normally, which the entry-page test relies
// on.
shell::SchemeResponse get(const std::string& url, const std::string& origin = "") {
  return serve_interface(shell::SchemeRequest{url, origin});
}

// Produces a policy source expression: the SHA-256 of the bytes, base64-encoded and wrapped with
// its single quotes as 'sha256-…', the form the policy's script-src lists.
std::string sha256_source(const std::string& data) {
  gchar* hex = nullptr;
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(data.data()), data.size());
  // A SHA-256 digest is 32 bytes; len goes in as the buffer size and comes back as the digest
  // length, which the encoding then uses.
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  // g_base64_encode allocates its result, so it is copied into a std::string before g_free
  // releases it.
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  g_free(hex);
  return out;
}

// The pattern needs exactly this attribute order and double quotes; if the page's tag differs, the
// EXPECT fails and the captured path is empty.
std::string main_script_path() {
  const std::string page = get("tavelin-app://localhost/index.html").body;
  std::smatch m;
  EXPECT_TRUE(std::regex_search(page, m, std::regex(R"(<script type="module" crossorigin src="([^"]+)\")")));
  return m[1];
}

// Every form that falls back to the entry page: bare host, trailing slash, a slash after the file
// name, a percent-encoded dot, a client-side route, a query and fragment on a name with no
// extension, and a different scheme and host; each must give the same body with a policy header.
TEST(SchemeServer, EntryPageForEveryFormOfItsAddress) {
  const std::string index = *assets::lookup("/index.html");
  for (const char* url : {"tavelin-app://localhost", "tavelin-app://localhost/", "tavelin-app://localhost/index.html/",
                          "tavelin-app://localhost/index%2Ehtml", "tavelin-app://localhost/workspaces/settings",
                          "tavelin-app://localhost/index?x=1#frag", "other://host/whatever"}) {
    auto r = get(url);
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_EQ(header(r, "Content-Type"), "text/html") << url;
    EXPECT_NE(header(r, "Content-Security-Policy"), "<absent>") << url;
    EXPECT_EQ(r.body, index) << url;
  }
}

// The query and fragment are dropped before lookup, so the body equals the stored asset; the
// script carries no policy of its own and allows only the app's origin, since the page's
// crossorigin tag makes the load a CORS fetch.
TEST(SchemeServer, ScriptWithQueryAndFragmentHasNoPolicy) {
  const std::string path = main_script_path();
  auto r = get("tavelin-app://localhost" + path + "?v=2#top");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Type"), "text/javascript");
  EXPECT_EQ(header(r, "Content-Security-Policy"), "<absent>");
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "tavelin-app://localhost");
  EXPECT_EQ(r.body, *assets::lookup(path));
}

// Collects directive names: each is a lowercase run followed by a space, at the start or after ";
// "; searching on the suffix finds each directive once, and the set must be exactly these eight.
TEST(SchemeServer, PolicyCarriesOneHashPerScriptAsServed) {
  const std::string csp = header(get("tavelin-app://localhost/"), "Content-Security-Policy");
  std::set<std::string> names;
  std::smatch m;
  std::string rest = csp;
  while (std::regex_search(rest, m, std::regex(R"((?:^|; )([a-z-]+) )"))) {
    names.insert(m[1]);
    rest = m.suffix();
  }
  EXPECT_EQ(names, (std::set<std::string>{"default-src", "script-src", "style-src", "img-src", "connect-src",
                                           "font-src", "object-src", "base-uri"}));
  // Including the semicolon pins the whole style directive rather than a prefix of it.
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline';"), std::string::npos) << csp;

  std::string expected = "script-src 'self'";
  size_t scripts = 0;
  // Hashes each stored .js file as the scheme serves it, not as stored; paths shorter than three
  // characters or not ending in .js are skipped.
  for (const auto& f : assets::stored_files()) {
    const std::string path = f.path;
    if (path.size() < 3 || path.substr(path.size() - 3) != ".js") continue;
    ++scripts;
    const std::string hash = sha256_source(get("tavelin-app://localhost" + path).body);
    EXPECT_NE(csp.find(hash), std::string::npos) << path;
  }
  // One script hash per served script, so the policy neither lacks nor adds any.
  EXPECT_EQ(assets::script_hashes().size(), scripts);
  // The first hash must come right after 'self', at the very start of script-src.
  EXPECT_EQ(csp.find("script-src 'self' 'sha256-"), csp.find("script-src")) << csp;
}

// The page transport and its relay are placed into the page by the shell;
// the scheme never hands them out, and the policy does not list them.
TEST(SchemeServer, InjectedScriptsAreEmbeddedButNotServed) {
  // Each injected script is embedded, mentions the shared options name from the wire constants,
  // and is absent from the asset table; asked for through the scheme it falls back to the entry
  // page.
  for (const std::string name : {"page-transport.js", "relay.js"}) {
    const std::optional<std::string> script = assets::injected_script(name);
    ASSERT_TRUE(script) << name;
    EXPECT_NE(script->find(shell::wire::shared::kOptionsName), std::string::npos) << name;
    EXPECT_FALSE(assets::lookup("/injected/" + name)) << name;
    EXPECT_EQ(header(get("tavelin-app://localhost/injected/" + name), "Content-Type"), "text/html") << name;
  }
  // injected_script knows only injected names; an ordinary asset name gives nullopt.
  EXPECT_FALSE(assets::injected_script("index.html"));
}

// Any other origin, the literal "null" and another host on the same scheme included, gets 403 with
// a body holding no HTML; the same URL with the app's own origin gets 200.
TEST(SchemeServer, ForeignOriginIsRefused) {
  for (const char* origin : {"https://example.com", "null", "tavelin-app://other"}) {
    auto r = get("tavelin-app://localhost/index.html", origin);
    EXPECT_EQ(r.status, 403) << origin;
    EXPECT_TRUE(r.body.find("<html") == std::string::npos) << origin;
  }
  EXPECT_EQ(get("tavelin-app://localhost/index.html", "tavelin-app://localhost").status, 200);
}

// A valid escape becomes its byte; a malformed one (non-hex digits or a lone %) is kept as
// written; a byte such as 0xff that is not valid UTF-8 on its own is replaced by the three bytes
// shown.
TEST(SchemeServer, PercentDecoding) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"/a%20b", "/a b"}, {"/%2e", "/."}, {"/%zz", "/%zz"}, {"/%", "/%"}, {"/%ff", "/\xEF\xBF\xBD"}};
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.want) << c.in;
}

// worker_policy chooses by file name under /assets/: only the sandbox worker may use
// 'unsafe-eval'; the body worker allows scripts and connections to 'self' with no http source.
TEST(SchemeServer, OnlyTheSandboxWorkerMayCompileCode) {
  EXPECT_NE(worker_policy("/assets/sandbox-worker-AbCd1234.js").find("'unsafe-eval'"), std::string_view::npos);
  const std::string_view body_worker = worker_policy("/assets/body.worker-AbCd1234.js");
  EXPECT_EQ(body_worker.find("'unsafe-eval'"), std::string_view::npos);
  EXPECT_NE(body_worker.find("script-src 'self'"), std::string_view::npos);
  // It reads held bodies from our own origin; compute-only workers connect nowhere.
  EXPECT_NE(body_worker.find("connect-src 'self'"), std::string_view::npos);
  EXPECT_EQ(body_worker.find("http"), std::string_view::npos);
  // Other .worker files get no connect-src at all.
  EXPECT_EQ(worker_policy("/assets/other.worker-AbCd1234.js").find("connect-src"), std::string_view::npos);
  // The import worker reads the held extraction the same way, and nothing else.
  EXPECT_EQ(worker_policy("/assets/import.worker-AbCd1234.js"), body_worker);
  // A non-worker script, a sandbox-worker name ending in .css, and a sandbox-worker file outside
  // /assets/ all get an empty policy.
  for (const char* path : {"/assets/index-AbCd1234.js", "/assets/sandbox-worker-AbCd1234.css", "/sandbox-worker-x.js"}) {
    EXPECT_TRUE(worker_policy(path).empty()) << path;
  }
}

// A stream that fails to decompress yields nullopt, the same answer as a name missing from the
// table.
TEST(Assets, CorruptStreamCountsAsMissing) {
  const unsigned char junk[] = {0xff, 0x00, 0x12, 0x34};
  EXPECT_FALSE(assets::decompress(junk, sizeof junk).has_value());
  EXPECT_FALSE(assets::lookup("/no-such-file").has_value());
}

}  // namespace
}  // namespace tavelin
