// Build-time configuration: everything the application needs to start,
// apart from the user's data. Constant; safe from any thread.
#pragma once

#include <string_view>

#include "app/version.h"  // kVersion, from the project version
#include "shell/wire_constants.h"

namespace tavelin::config {

inline constexpr std::string_view kProductName = "Tavelin";
inline constexpr std::string_view kPackageName = "tavelin-desktop";
// Names the per-user data directory; never change it, or users lose their data.
inline constexpr std::string_view kIdentifier = "app.tavelin.desktop";

// The private scheme that serves the embedded interface, and its origin.
inline constexpr std::string_view kScheme = "tavelin-app";
inline constexpr std::string_view kHost = "localhost";
// The interface names the same origin through the bridge's shared constants.
inline constexpr std::string_view kOrigin = shell::wire::shared::kAppOrigin;
static_assert(kOrigin.substr(0, kScheme.size()) == kScheme && kOrigin.substr(kScheme.size(), 3) == "://" &&
              kOrigin.substr(kScheme.size() + 3) == kHost);
inline constexpr std::string_view kEntryPage = "index.html";
// Development builds load the interface from the Vite server instead.
inline constexpr std::string_view kDevUrl = "http://localhost:1420/";
inline constexpr std::string_view kDevOrigin = "http://localhost:1420";

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' https: data: blob:; "
    "connect-src 'self' https: http: wss: ws:; font-src 'self' data:; object-src 'none'; base-uri 'self'";

inline constexpr std::string_view kDeepLinkScheme = "tavelin";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Tavelin";
inline constexpr int kWindowWidth = 1400;
inline constexpr int kWindowHeight = 900;
inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 600;

inline constexpr std::string_view kDatabaseFile = "tavelin.db";

}  // namespace tavelin::config
