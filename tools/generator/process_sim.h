// A PuttSim played by a worker process, for runs whose crash or hang must not take the caller
// down: a worker that dies or stops answering costs one sample and is started afresh. (The
// tools' own searches play on engine threads instead; see tools/skyputt-tool/engine_threads.h.)
//
// Protocol, one line each way per run: the request is the putts as "YAW,POWER" separated by
// blanks; the answer is a JSON object {"ok":bool,"holed":bool,"putts":N,"rest":[x,y,z]} with
// an optional "frames":N (game frames the run took).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/generator/solver.h"

namespace skyputt::gen {

class ProcessSim : public PuttSim {
 public:
  // `argv` is the worker's command line (argv[0] is the executable's path).
  explicit ProcessSim(std::vector<std::string> argv, int timeoutSeconds = 300);
  ~ProcessSim() override;
  ProcessSim(const ProcessSim&) = delete;
  ProcessSim& operator=(const ProcessSim&) = delete;

  // A run whose worker died, hung or answered nonsense comes back with ok == false; the worker
  // is started afresh for the next run.
  SimOutcome run(const std::vector<Putt>& putts) override;

  // The request line for `putts` and the outcome an answer line describes (ok false when the
  // line is not a valid answer).
  static std::string request(const std::vector<Putt>& putts);
  static SimOutcome parseAnswer(const std::string& line);

 private:
  std::vector<std::string> argv_;
  int timeout_;
  pid_t pid_ = -1;
  int toWorker_ = -1, fromWorker_ = -1;
  std::string buffer_;
  bool start();
  void stop();
  bool readLine(std::string& line);
};

}  // namespace skyputt::gen
