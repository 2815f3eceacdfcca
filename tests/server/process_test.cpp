// The skyputt-server executable: command line, start-up on a free port, clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "child_process.h"
#include "client.h"
#include "test_support.h"

using namespace skyputt::server;
using test::Child;
using test::readLine;
using test::spawn;
using test::waitExit;

TEST(ServerProcess, HelpExplainsTheOptions) {
  Child c = spawn({SKYPUTT_SERVER_BINARY, "--help"});
  ASSERT_GT(c.pid, 0);
  std::string all;
  char buf[512];
  // One read may return only part of the text, so this collects until read returns zero or an
  // error.
  for (ssize_t n; (n = read(c.out, buf, sizeof buf)) > 0;) all.append(buf, std::size_t(n));
  close(c.out);
  EXPECT_EQ(waitExit(c.pid), 0);
  for (const char* option :
       {"--listen", "--db", "--catalog", "--max-frame", "--rate", "--idle-timeout"})
    EXPECT_NE(all.find(option), std::string::npos) << option;
}

TEST(ServerProcess, StopsCleanlyOnSigtermAndTellsClients) {
  test::TempDir dir;
  // Both rounds use the same database path, so the SIGINT run starts on whatever the SIGTERM run
  // left there and ann signs in to it again.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    Child c = spawn({SKYPUTT_SERVER_BINARY, "--listen", "127.0.0.1:0", "--db",
                     dir.file("nested/s.db"), "--log-level", "warn"});
    ASSERT_GT(c.pid, 0);
    std::string line = readLine(c.out);
    close(c.out);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // server was asked for port 0, so this line is the only place the test learns the real port.
    ASSERT_EQ(line.rfind("listening 127.0.0.1:", 0), 0u) << line;
    auto port = std::uint16_t(std::stoi(line.substr(line.rfind(':') + 1)));
    Client client;
    ASSERT_TRUE(client.connect("127.0.0.1", port));
    ASSERT_EQ(client.signIn("ann", test::secretFor("ann"))->status, wire::Status::Ok);
    kill(c.pid, sig);
    EXPECT_TRUE(client.waitClosed(3000));
    EXPECT_EQ(client.closeReason(), std::uint32_t(wire::CloseReason::ServerClosing));
    EXPECT_EQ(waitExit(c.pid), 0);
  }
}

TEST(ServerProcess, RefusesABadListenAddress) {
  Child c = spawn({SKYPUTT_SERVER_BINARY, "--listen", "nowhere", "--db", "/dev/null/x.db"});
  ASSERT_GT(c.pid, 0);
  close(c.out);
  // Code 2 tells a refused start apart from the 0 of a clean stop.
  EXPECT_EQ(waitExit(c.pid), 2);
}
