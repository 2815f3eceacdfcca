/*
 * Plays putts in a child process, with one request line written to its standard input and one
 * answer line read from its standard output. A run starts the worker if none is held, writes the
 * whole request, waits for a line and parses it. When writing or reading fails, the worker is
 * stopped, so the next run begins with a new process. The process id, both pipe ends and the read
 * buffer describe one worker and change together.
 */
#include "tools/generator/process_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace skyputt::gen {

ProcessSim::ProcessSim(std::vector<std::string> argv, int timeoutSeconds)
    : argv_(std::move(argv)), timeout_(timeoutSeconds) {
  // A worker that exits while we write to it must not end the solver.
  ::signal(SIGPIPE, SIG_IGN);
}

ProcessSim::~ProcessSim() {
  stop();
}

bool ProcessSim::start() {
  if (pid_ > 0) return true;
  if (argv_.empty()) return false;
  // Index 0 is the read end, 1 the write end. O_CLOEXEC closes these descriptors in the worker at
  // execv, while the dup2 copies on 0 and 1 stay open. Without it the worker would hold the write
  // end of its own input and never see end of input.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  // Built before the fork, so the child allocates nothing between fork and execv. execv needs the
  // closing null pointer.
  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 2);  // the game's log lines are not answers
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The child's two ends are already closed above, so only ours are left to release.
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    return false;
  }
  pid_ = pid;
  toWorker_ = in[1];
  fromWorker_ = out[0];
  // Bytes left over from an earlier worker would otherwise be read as this one's first answer.
  buffer_.clear();
  return true;
}

void ProcessSim::stop() {
  if (pid_ <= 0) return;
  ::close(toWorker_);  // end of input: the worker leaves on its own
  toWorker_ = -1;
  int status = 0;
  // Give it a moment, then make sure.
  for (int i = 0; i < 50; ++i) {
    // WNOHANG gives 0 while the worker still runs. Fifty tries 10 ms apart allow about half a
    // second, and a reaped worker sets pid_ to -1, which skips the kill below.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    ::usleep(10000);
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  ::close(fromWorker_);
  fromWorker_ = -1;
}

bool ProcessSim::readLine(std::string& line) {
  for (;;) {
    // The buffer is searched before reading, since one read may bring more than a line; the
    // remainder waits for the next call.
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    pollfd p{fromWorker_, POLLIN, 0};
    // The time limit holds for each wait, so a line arriving in pieces can take longer in total.
    const int r = ::poll(&p, 1, timeout_ * 1000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;  // timed out
    char chunk[4096];
    const ssize_t n = ::read(fromWorker_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the worker is gone
    buffer_.append(chunk, static_cast<std::size_t>(n));
    if (buffer_.size() > (1u << 20)) return false;  // no answer is this long
  }
}

std::string ProcessSim::request(const std::vector<Putt>& putts) {
  std::string s;
  char b[64];
  for (const Putt& p : putts) {
    // Yaws 90 and 12.5 with powers 5 and 3 give "90.000,5 12.500,3".
    std::snprintf(b, sizeof b, "%s%.3f,%d", s.empty() ? "" : " ", static_cast<double>(p.yaw),
                  p.power);
    s += b;
  }
  return s + "\n";
}

SimOutcome ProcessSim::parseAnswer(const std::string& line) {
  SimOutcome o;
  o.ok = false;
  const auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return o;
  const auto ok = j.find("ok"), holed = j.find("holed"), putts = j.find("putts"),
             rest = j.find("rest");
  // Types are checked before any get, which would throw on a mismatch.
  if (ok == j.end() || !ok->is_boolean() || holed == j.end() || !holed->is_boolean() ||
      putts == j.end() || !putts->is_number_integer() || rest == j.end() || !rest->is_array() ||
      rest->size() != 3)
    return o;
  for (const auto& v : *rest)
    if (!v.is_number() || !std::isfinite(v.get<double>())) return o;
  o.ok = ok->get<bool>();
  // A failed run never counts as holed, and the putt count is kept only for a holed one.
  o.holed = o.ok && holed->get<bool>();
  o.holedAfter = o.holed ? putts->get<int>() : 0;
  o.rest = host::Vec3((*rest)[0].get<float>(), (*rest)[1].get<float>(), (*rest)[2].get<float>());
  if (const auto f = j.find("frames"); f != j.end() && f->is_number_integer())
    o.frames = f->get<std::int64_t>();
  return o;
}

SimOutcome ProcessSim::run(const std::vector<Putt>& putts) {
  SimOutcome failed;
  failed.ok = false;
  if (!start()) return failed;
  const std::string req = request(putts);
  std::size_t sent = 0;
  // A pipe may take only part of the request, hence the loop. With SIGPIPE ignored, a dead worker
  // shows up here as a failed write.
  while (sent < req.size()) {
    const ssize_t n = ::write(toWorker_, req.data() + sent, req.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      stop();
      return failed;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string line;
  if (!readLine(line)) {
    stop();
    return failed;
  }
  return parseAnswer(line);
}

}  // namespace skyputt::gen
