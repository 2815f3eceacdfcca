// HttpGet in the browser: the page's fetch API through Emscripten's fetch library. Transfers run
// while the main loop yields to the browser, and finish in a callback on the main thread.
#include <emscripten/fetch.h>

#include <cstring>
#include <set>

#include "services/http.h"

namespace skyputt {

namespace {

bool isWeb(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// The fetch library hands its callbacks a single user pointer, so this bundles what they need.
// start() allocates one per transfer; it is deleted once, by the `done` callback or by
// cancelAll().
struct Pending {
  std::shared_ptr<HttpGet> get;
  HttpLimits limits;
  void (*finish)(HttpGet&, const HttpGet::Result&);
};

// Transfers under way, for cancelAll.
std::set<emscripten_fetch_t*>& pending() {
  static std::set<emscripten_fetch_t*> all;
  return all;
}

}  // namespace

// Fails at once for any address and ignores the limits and the flag; in the browser, transfers go
// through start() and are polled.
HttpGet::Result HttpGet::fetch(const std::string& url, HttpLimits, const std::atomic<bool>*) {
  Result r;
  r.error = isWeb(url) ? "a blocking transfer cannot run in the browser" : "not an http address";
  return r;
}

std::shared_ptr<HttpGet> HttpGet::start(const std::string& url, HttpLimits limits) {
  auto g = std::make_shared<HttpGet>();
  auto finish = [](HttpGet& get, const Result& r) {
    // The result is stored before the release store of done_, so a caller who sees done() return
    // true reads a complete result.
    get.result_ = r;
    get.done_.store(true, std::memory_order_release);
  };
  if (!isWeb(url)) {
    Result r;
    r.error = "not an http address";
    finish(*g, r);
    return g;
  }
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = static_cast<unsigned>(limits.timeoutSeconds * 1000);
  attr.userData = new Pending{g, limits, finish};
  auto done = [](emscripten_fetch_t* f) {
    // Taken off the list first, so cancelAll() cannot finish, delete and close the same transfer
    // again.
    pending().erase(f);
    auto* p = static_cast<Pending*>(f->userData);
    Result r;
    r.status = f->status;
    // cancel() just sets a flag, which is looked at here, once the transfer has ended; whatever
    // arrived is then dropped.
    if (p->get->cancel_.load(std::memory_order_relaxed)) {
      r.status = 0;
      r.error = "cancelled";
    } else if (f->numBytes > p->limits.maxBytes) {
      r.error = "reply larger than " + std::to_string(p->limits.maxBytes) + " bytes";
    } else if (f->status >= 200 && f->status < 300) {
      r.ok = true;
      r.body.assign(f->data, static_cast<std::size_t>(f->numBytes));
    } else {
      r.error =
          f->status == 0 ? std::string("no connection") : "status " + std::to_string(f->status);
    }
    // Stored before the delete, because `p` may hold the last reference to a request whose handle
    // was dropped.
    p->finish(*p->get, r);
    delete p;
    emscripten_fetch_close(f);
  };
  attr.onsuccess = done;
  attr.onerror = done;
  if (emscripten_fetch_t* f = emscripten_fetch(&attr, url.c_str())) pending().insert(f);
  return g;
}

void HttpGet::cancelAll() {
  // Closing a transfer drops its callbacks: each one ends here instead.
  const std::set<emscripten_fetch_t*> all = std::move(pending());
  // A moved-from set has no guaranteed content, so it is emptied explicitly.
  pending().clear();
  for (emscripten_fetch_t* f : all) {
    auto* p = static_cast<Pending*>(f->userData);
    Result r;
    r.error = "cancelled";
    p->finish(*p->get, r);
    delete p;
    emscripten_fetch_close(f);
  }
}

}  // namespace skyputt
