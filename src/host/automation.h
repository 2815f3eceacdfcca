// Scripted runs and state dumps.
//
// A script has one step per line (blank lines and lines starting with '#' are ignored):
//   wait FRAMES                 let that many frames run
//   waitsec SECONDS             let frames run until that much scaled game time has passed
//   touch down|move|up X Y [F]  a touch of finger F (default 0) at normalised X, Y (origin
//                               bottom-left); finger 0 also drives mouse button 0
//   mouse down|move|up X Y      mouse button 0 at normalised X, Y
//   key back                    press and release the back key (Escape)
//   app pause                   send the application to the background and back
//   tap NAME                    tap a UI element by its path of object names
//   dump                        print the state as one JSON line on standard output
//   until POINTER VALUE [SECONDS]
//                               let frames run until the dump value at the JSON pointer
//                               (e.g. /game/isSignin) equals the JSON VALUE (e.g. true, 2,
//                               "MainScene"); fails after SECONDS of unscaled time (default 60)
//   NAME ARGS...                a step the program added with addStep
// Steps run between frames. Standard output carries only dump lines.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace host {

class Engine;

class Automation {
 public:
  using Json = nlohmann::ordered_json;
  using Section = std::function<Json()>;
  // Taps the element at `path`; returns an error text, empty on success.
  using TapHandler = std::function<std::string(const std::string& path)>;

  explicit Automation(Engine& engine) : engine_(engine) {}

  // Adds (or replaces) a top-level key of the dump; keys appear in the order first added,
  // after "scene", "frame" and "time".
  void addDumpSection(const std::string& key, Section section);
  void removeDumpSection(const std::string& key);
  Json dump() const;
  // Writes one dump line to standard output and flushes it.
  void printDump() const;

  void setTapHandler(TapHandler handler) { tap_ = std::move(handler); }

  // A step the program adds to the script language. `check` validates the arguments when the
  // script loads (an error text, empty when fine). `run` is called at the step's turn and then
  // once between frames until it returns Done or Failed (with the reason in `error`); `calls`
  // counts its calls for this step, from 0.
  enum class StepStatus { Done, Running, Failed };
  struct CustomStep {
    std::function<std::string(const std::vector<std::string>& args)> check;
    std::function<StepStatus(const std::vector<std::string>& args, int calls, std::string& error)>
        run;
  };
  // Adds (or replaces) the step `op`; a built-in step's name is refused (returns false).
  bool addStep(const std::string& op, CustomStep step);
  // One top-level key of the dump ("scene", "frame", "time" or a section); null when unknown.
  Json dumpValue(const std::string& key) const;

  // Parses a script; on a malformed or unknown line returns false with "NAME:LINE: reason".
  bool loadScript(const std::string& text, const std::string& sourceName, std::string* error);
  bool hasScript() const { return !steps_.empty() || loaded_; }
  // Runs steps until one asks for frames to pass. Returns false once the script is over (or
  // failed: then failed() is true and error() says where).
  bool runUntilWait();
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  struct Step {
    std::string op;
    std::vector<std::string> args;
    int line = 0;
  };
  bool execute(const Step& s);
  // Runs the current custom step or `until` once; true when it has finished.
  bool poll(const Step& s);
  void fail(const Step& s, const std::string& why);

  Engine& engine_;
  std::vector<std::pair<std::string, Section>> sections_;
  TapHandler tap_;
  std::string source_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool loaded_ = false;
  std::int64_t waitFrames_ = 0;
  double waitUntil_ = -1;
  std::int64_t waitStartFrame_ = 0;
  double waitLastTime_ = 0;
  std::int64_t frozenFrames_ = 0;
  bool resumePending_ = false;
  std::map<std::string, CustomStep> custom_;
  std::int64_t polling_ = -1;  // index of a custom step or `until` that has not finished
  int pollCalls_ = 0;
  double pollDeadline_ = 0;
  std::string error_;
};

}  // namespace host
