// The skyputt-server executable: command line, start-up on a free port, clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "client.h"
#include "test_support.h"

extern char** environ;

using namespace skyputt::server;

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child spawn(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    c.out = fds[0];
    return c;
}

std::string readLine(int fd) {
    std::string line;
    char ch;
    while (read(fd, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
    return line;
}

int waitExit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

}  // namespace

TEST(ServerProcess, HelpExplainsTheOptions) {
    Child c = spawn({SKYPUTT_SERVER_BINARY, "--help"});
    ASSERT_GT(c.pid, 0);
    std::string all;
    char buf[512];
    for (ssize_t n; (n = read(c.out, buf, sizeof buf)) > 0;) all.append(buf, std::size_t(n));
    close(c.out);
    EXPECT_EQ(waitExit(c.pid), 0);
    for (const char* option : {"--listen", "--db", "--catalog", "--max-frame", "--rate", "--idle-timeout"})
        EXPECT_NE(all.find(option), std::string::npos) << option;
}

TEST(ServerProcess, StopsCleanlyOnSigtermAndTellsClients) {
    test::TempDir dir;
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Child c = spawn({SKYPUTT_SERVER_BINARY, "--listen", "127.0.0.1:0", "--db", dir.file("nested/s.db"),
                         "--log-level", "warn"});
        ASSERT_GT(c.pid, 0);
        std::string line = readLine(c.out);
        close(c.out);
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
    EXPECT_EQ(waitExit(c.pid), 2);
}
