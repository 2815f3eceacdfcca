/*
 * Runs a throwaway PostgreSQL server for tests out of one temporary folder, which holds its data,
 * socket and logs. The constructor finds the binaries, makes the folder, lets initdb finish and
 * starts the server; createDatabase() then adds a database and returns its connection string.
 * startServer() and stopServer() both go by server_, the process id, so a stopped server can be
 * started again on the same data until stop() removes the folder.
 */
#include "temp_postgres.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace skyputt::server::testing {

namespace fs = std::filesystem;

namespace {
constexpr int kPort = 5432;  // names the socket file in the folder; no TCP port is opened
}

std::string TempPostgres::binDir() {
  // Debian installs each major version under /usr/lib/postgresql/N/bin: take the newest.
  std::error_code ec;
  std::string best;
  int bestVersion = -1;
  // With ec, a missing folder gives an empty loop instead of an exception, and the constructor
  // reads the empty result as not installed.
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const auto bin = e.path() / "bin";
    if (!fs::exists(bin / "initdb") || !fs::exists(bin / "postgres")) continue;
    // Compared as numbers, so 15 beats 9, where text order would pick 9. A name that does not
    // start with a number reads as 0 and loses to any real version.
    const int v = std::atoi(e.path().filename().c_str());
    if (v > bestVersion) {
      bestVersion = v;
      best = bin.string();
    }
  }
  return best;
}

TempPostgres::TempPostgres(Options options) : options_(options) {
  bin_ = binDir();
  if (bin_.empty()) throw std::runtime_error("PostgreSQL is not installed (no initdb found)");
  std::string pattern = (fs::temp_directory_path() / "skyputt-pg-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  try {
    if (geteuid() == 0) {
      // PostgreSQL will not run as root: the folder and the server belong to "nobody".
      const passwd* pw = getpwnam("nobody");
      if (!pw) throw std::runtime_error("no unprivileged user \"nobody\" to run PostgreSQL as");
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
      dropPrivileges_ = true;
      if (chown(dir_.c_str(), uid_, gid_) != 0)
        throw std::runtime_error("cannot hand " + dir_ + " to nobody");
    }
    chmod(dir_.c_str(), 0700);
    const std::string data = dir_ + "/data";
    if (run(bin_ + "/initdb",
            {"-D", data, "-U", "skyputt", "--auth=trust", "-E", "UTF8", "--no-locale", "-N"},
            true) != 0)
      throw std::runtime_error("initdb failed");
    startServer();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the server and the
    // folder have to be cleared here.
    stop();
    throw;
  }
}

TempPostgres::~TempPostgres() {
  stop();
}

void TempPostgres::startServer() {
  if (server_ > 0) return;
  std::vector<std::string> args = {
      "-D", dir_ + "/data",
      "-k", dir_,
      "-p", std::to_string(kPort),
      "-c", "listen_addresses=",
      "-c", "max_connections=" + std::to_string(options_.maxConnections),
      "-c", std::string("fsync=") + (options_.fsync ? "on" : "off"),
      "-c", "logging_collector=off",
      "-c", "log_min_messages=fatal"};
  // Full page images repair pages torn by a crash, a protection that means little once fsync is
  // off.
  if (!options_.fsync) {
    args.push_back("-c");
    args.push_back("full_page_writes=off");
  }
  server_ = run(bin_ + "/postgres", args, false);
  const std::string ready = uri();
  // 600 tries, 50 ms apart, make the 30 s. On a timeout server_ stays set, so stopServer() can
  // still end the process.
  for (int i = 0; i < 600; ++i) {
    if (PQping(ready.c_str()) == PQPING_OK) return;
    int status = 0;
    if (waitpid(server_, &status, WNOHANG) == server_) {
      // waitpid has reaped the child, so its id must be forgotten: the system may give it to
      // another process that stopServer() would then signal.
      server_ = -1;
      throw std::runtime_error("postgres exited at start-up");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("postgres did not accept connections within 30 s");
}

void TempPostgres::stop() {
  stopServer();
  if (!dir_.empty()) {
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the destructor. Clearing
    // dir_ then makes a second call do nothing.
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

void TempPostgres::stopServer() {
  if (server_ > 0) {
    kill(server_, SIGINT);  // fast shutdown: open sessions are ended
    int status = 0;
    // Waits up to about 10 s (200 times 50 ms) before resorting to SIGKILL.
    for (int i = 0; i < 200 && waitpid(server_, &status, WNOHANG) != server_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (kill(server_, 0) == 0) {
      kill(server_, SIGKILL);
      waitpid(server_, &status, 0);
    }
    server_ = -1;
  }
}

pid_t TempPostgres::run(const std::string& program, const std::vector<std::string>& args,
                        bool wait) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  // The argument array and the log path are built before the fork: if the parent has several
  // threads, the child cannot safely allocate memory before execv.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string logFile = dir_ + (wait ? "/initdb.log" : "/postgres.log");
  const char* logPath = logFile.c_str();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Groups go first and the user last, because after setuid the process has lost the right to
    // change its groups.
    if (dropPrivileges_ && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0))
      _exit(126);
    // Set after the change of user, which clears it: the server goes when its starter dies.
    prctl(PR_SET_PDEATHSIG, SIGQUIT);
    // A parent that died before prctl took effect would send no signal; the changed parent id
    // reveals that case.
    if (getppid() != parent) _exit(125);
    if (chdir(dir_.c_str()) != 0) _exit(124);
    // Quiet: the tests' output is theirs; the server's own log stays in the folder.
    const int quiet = open("/dev/null", O_WRONLY);
    const int log = open(logPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    if (log >= 0) dup2(log, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (!wait) return pid;
  int status = 0;
  waitpid(pid, &status, 0);
  // Follows the shell's convention: exit code 3 gives 3, and death by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string TempPostgres::uri(const std::string& database) const {
  // libpq takes a host that starts with a slash as the folder of a Unix socket, and the port
  // selects the socket file inside it.
  return "postgresql://skyputt@/" + database + "?host=" + dir_ + "&port=" + std::to_string(kPort);
}

std::string TempPostgres::createDatabase(const std::string& name) {
  PGconn* c = PQconnectdb(uri().c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    // Copied first, since PQfinish frees the text that PQerrorMessage points to.
    std::string m = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("cannot connect to the test database: " + m);
  }
  // Identifiers cannot be parameters; quote it as one.
  char* quoted = PQescapeIdentifier(c, name.c_str(), name.size());
  // If quoting fails, an empty identifier goes in, which PostgreSQL rejects, so the failure
  // surfaces through the check of the result below.
  const std::string sql = std::string("CREATE DATABASE ") + (quoted ? quoted : "\"\"");
  PQfreemem(quoted);
  PGresult* r = PQexec(c, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  std::string m = ok ? "" : PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error("cannot create database " + name + ": " + m);
  return uri(name);
}

}  // namespace skyputt::server::testing
