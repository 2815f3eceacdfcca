#include "services/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>
#include <thread>
#include <vector>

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

// libcurl is opened the first time something goes online: it and the TLS libraries it pulls in
// cost several megabytes of memory that a game played offline never needs.
struct Curl {
  CURLcode (*globalInit)(long) = nullptr;
  CURL* (*easyInit)() = nullptr;
  CURLcode (*setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*perform)(CURL*) = nullptr;
  CURLcode (*getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*cleanup)(CURL*) = nullptr;
  const char* (*errorText)(CURLcode) = nullptr;
  bool ready = false;
};

template <class F>
bool symbol(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

// The library, opened and initialised once; `ready` is false when it is not installed.
const Curl& globalInit() {
  static Curl api;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = nullptr;
    for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"})
      if ((lib = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!lib) return;
    const bool all = symbol(lib, "curl_global_init", api.globalInit) &&
                     symbol(lib, "curl_easy_init", api.easyInit) &&
                     symbol(lib, "curl_easy_setopt", api.setopt) &&
                     symbol(lib, "curl_easy_perform", api.perform) &&
                     symbol(lib, "curl_easy_getinfo", api.getinfo) &&
                     symbol(lib, "curl_easy_cleanup", api.cleanup) &&
                     symbol(lib, "curl_easy_strerror", api.errorText);
    // The library stays loaded to the end: its own exit handlers run after the workers'.
    api.ready = all && api.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return api;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;  // non-zero aborts
}

// The worker threads of start(). Made after libcurl's initialisation, so it is destroyed before
// libcurl's exit handlers run: its destructor calls off and joins what is still running.
class Workers {
 public:
  ~Workers() { cancelAll(); }

  void add(std::shared_ptr<HttpGet> get, std::thread t) {
    std::lock_guard<std::mutex> lock(mu_);
    // Finished threads are joined here, so the list holds only running ones.
    for (auto it = items_.begin(); it != items_.end();) {
      if (it->get->done()) {
        it->thread.join();
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
    items_.push_back({std::move(get), std::move(t)});
  }

  void cancelAll() {
    std::vector<Item> items;
    {
      std::lock_guard<std::mutex> lock(mu_);
      items.swap(items_);
    }
    for (Item& i : items) i.get->cancel();
    for (Item& i : items) i.thread.join();
  }

 private:
  struct Item {
    std::shared_ptr<HttpGet> get;
    std::thread thread;
  };
  std::mutex mu_;
  std::vector<Item> items_;
};

Workers& workers() {
  globalInit();
  static Workers w;
  return w;
}

bool isWeb(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

HttpGet::Result HttpGet::fetch(const std::string& url, HttpLimits limits,
                               const std::atomic<bool>* cancel) {
  Result r;
  if (!isWeb(url)) {
    r.error = "not an http address";
    return r;
  }
  const Curl& curl = globalInit();
  if (!curl.ready) {
    r.error = "libcurl is not installed";
    return r;
  }
  CURL* c = curl.easyInit();
  if (!c) {
    r.error = "no curl handle";
    return r;
  }
  Sink sink{&r.body, limits.maxBytes};
  curl.setopt(c, CURLOPT_URL, url.c_str());
  curl.setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl.setopt(c, CURLOPT_MAXREDIRS, 3L);
  curl.setopt(c, CURLOPT_TIMEOUT, limits.timeoutSeconds);
  curl.setopt(c, CURLOPT_CONNECTTIMEOUT, limits.timeoutSeconds);
  curl.setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl.setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl.setopt(c, CURLOPT_WRITEDATA, &sink);
  if (cancel) {
    curl.setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl.setopt(c, CURLOPT_XFERINFODATA, cancel);
  }
  const CURLcode rc = curl.perform(c);
  curl.getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl.cleanup(c);
  if (sink.tooBig) {
    r.error = "reply larger than " + std::to_string(limits.maxBytes) + " bytes";
    r.body.clear();
  } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
    r.error = "cancelled";
    r.body.clear();
  } else if (rc != CURLE_OK) {
    r.error = curl.errorText(rc);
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
  Workers& w = workers();
  std::thread t([g, url, limits] {
    g->result_ = fetch(url, limits, &g->cancel_);
    g->done_.store(true, std::memory_order_release);
  });
  w.add(g, std::move(t));
  return g;
}

void HttpGet::cancelAll() {
  workers().cancelAll();
}

}  // namespace skyputt
