#include "services/http.h"

#include <curl/curl.h>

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

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;  // non-zero aborts
}

// The worker threads of start(). Made after curl_global_init, so it is destroyed before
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
  if (cancel) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, cancel);
  }
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(c);
  if (sink.tooBig) {
    r.error = "reply larger than " + std::to_string(limits.maxBytes) + " bytes";
    r.body.clear();
  } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
    r.error = "cancelled";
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
