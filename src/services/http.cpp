#include "services/http.h"

#include <curl/curl.h>

#include <mutex>
#include <thread>

namespace skyputt {

namespace {

struct Sink {
  std::string* body;
  std::size_t max;
  bool tooBig = false;
};

size_t onData(char* ptr, size_t size, size_t n, void* user) {
  Sink* s = static_cast<Sink*>(user);
  const size_t len = size * n;
  if (s->body->size() + len > s->max) {
    s->tooBig = true;
    return 0;  // aborts the transfer
  }
  s->body->append(ptr, len);
  return len;
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isWeb(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

HttpGet::Result HttpGet::fetch(const std::string& url, HttpLimits limits) {
  Result r;
  if (!isWeb(url)) {
    r.error = "not an http address";
    return r;
  }
  globalInit();
  CURL* c = curl_easy_init();
  if (!c) {
    r.error = "no curl handle";
    return r;
  }
  Sink sink{&r.body, limits.maxBytes};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.timeoutSeconds);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.timeoutSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(c);
  if (sink.tooBig) {
    r.error = "reply larger than " + std::to_string(limits.maxBytes) + " bytes";
    r.body.clear();
  } else if (rc != CURLE_OK) {
    r.error = curl_easy_strerror(rc);
    r.body.clear();
  } else if (r.status < 200 || r.status >= 300) {
    r.error = "status " + std::to_string(r.status);
    r.body.clear();
  } else {
    r.ok = true;
  }
  return r;
}

std::shared_ptr<HttpGet> HttpGet::start(const std::string& url, HttpLimits limits) {
  auto g = std::make_shared<HttpGet>();
  std::thread([g, url, limits] {
    g->result_ = fetch(url, limits);
    g->done_.store(true, std::memory_order_release);
  }).detach();
  return g;
}

}  // namespace skyputt
