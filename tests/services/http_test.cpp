// HTTP requests on worker threads: a transfer that never gets an answer is called off and
// joined on request (as at exit) instead of running on inside libcurl until its time-out.
#include "services/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using skyputt::HttpGet;
using skyputt::HttpLimits;

// A socket that accepts connections into its backlog and never answers.
struct SilentServer {
  int fd = -1;
  int port = 0;
  SilentServer() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(fd); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/x"; }
};

TEST(HttpGetTest, CancelAllStopsAndJoinsTransfersStillWaiting) {
  SilentServer server;
  ASSERT_NE(server.port, 0);
  HttpLimits limits;
  limits.timeoutSeconds = 30;  // far longer than the test may take: only the cancel ends these
  auto a = HttpGet::start(server.url(), limits);
  auto b = HttpGet::start(server.url(), limits);
  EXPECT_FALSE(a->done());
  HttpGet::cancelAll();
  for (const auto& g : {a, b}) {
    ASSERT_TRUE(g->done());
    EXPECT_FALSE(g->result().ok);
    EXPECT_EQ(g->result().error, "cancelled");
  }
}

TEST(HttpGetTest, OneCancelledTransferLeavesTheOthersRunning) {
  SilentServer server;
  ASSERT_NE(server.port, 0);
  HttpLimits limits;
  limits.timeoutSeconds = 30;
  auto a = HttpGet::start(server.url(), limits);
  auto b = HttpGet::start(server.url(), limits);
  a->cancel();
  while (!a->done()) ::usleep(10'000);
  EXPECT_EQ(a->result().error, "cancelled");
  EXPECT_FALSE(b->done());
  HttpGet::cancelAll();
  EXPECT_TRUE(b->done());
}

TEST(HttpGetTest, FetchRefusesAddressesThatAreNotWeb) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://a", ""}) {
    SCOPED_TRACE(url);
    const HttpGet::Result r = HttpGet::fetch(url);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "not an http address");
  }
}

}  // namespace
