// What every sender on libcurl's easy interface needs the same way: owning
// handles, the library's one start per process, options set in a row with
// the first failure kept, and the text of a failed transfer.
//
// global_init() may be called from any thread; a handle and its option
// setter belong to the thread that uses them.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace tavelin::http::curl {

struct EasyCloser {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListCloser {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyCloser>;
using HeaderList = std::unique_ptr<curl_slist, ListCloser>;

// Starts libcurl on the first call and answers that start's result on
// every call.
CURLcode global_init();

// Sets options on one handle in a row: after the first option libcurl
// refuses, the later ones are skipped, and result() answers the refusal
// (CURLE_OK while all were taken).
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}

  template <class Value>
  void operator()(CURLoption option, Value value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(easy_, option, value);
  }

  CURLcode result() const { return result_; }

 private:
  CURL* easy_;
  CURLcode result_ = CURLE_OK;
};

// The reason a transfer failed: the handle's error buffer when libcurl
// wrote one, else the text of `code`.
std::string describe(CURLcode code, const char* error_buffer);

}  // namespace tavelin::http::curl
