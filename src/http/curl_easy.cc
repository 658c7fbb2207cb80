// libcurl's global start, once per process, and the failure texts of
// curl_easy.h.
#include "http/curl_easy.h"

#include <mutex>

namespace tavelin::http::curl {

CURLcode global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

std::string describe(CURLcode code, const char* error_buffer) {
  if (error_buffer[0] != '\0') return error_buffer;
  return curl_easy_strerror(code);
}

}  // namespace tavelin::http::curl
