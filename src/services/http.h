// HTTP GET over libcurl (opened on first use) on a worker thread, polled from the main thread. A
// request owns its result; dropping the handle leaves the transfer to finish and be discarded.
// Transfers still running when the process exits are called off and joined before libcurl's own
// clean-up runs, so no worker is inside libcurl while the process tears down.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace skyputt {

struct HttpLimits {
  std::size_t maxBytes = 4u << 20;  // a larger reply is a transfer error
  long timeoutSeconds = 10;
};

class HttpGet {
 public:
  struct Result {
    bool ok = false;  // the transfer completed with a 2xx status
    long status = 0;
    std::string body;
    std::string error;
  };

  // Starts the transfer at once. Only http and https addresses are fetched.
  static std::shared_ptr<HttpGet> start(const std::string& url, HttpLimits limits = {});

  bool done() const { return done_.load(std::memory_order_acquire); }
  // Asks the transfer to stop; it ends soon after with the error "cancelled".
  void cancel() { cancel_.store(true, std::memory_order_relaxed); }
  // Valid once done().
  const Result& result() const { return result_; }

  // Blocking fetch on the calling thread (tools and tests). A transfer whose `cancel` flag turns
  // true stops within about a second with the error "cancelled".
  static Result fetch(const std::string& url, HttpLimits limits = {},
                      const std::atomic<bool>* cancel = nullptr);

  // Calls off every transfer started by start() and waits for their threads (done() is then true
  // for each). Runs by itself at exit.
  static void cancelAll();

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> cancel_{false};
  Result result_;
};

}  // namespace skyputt
