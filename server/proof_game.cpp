#include "proof_game.h"

#include "app/boot.h"
#include "host/app.h"
#include "host/log.h"
#include "play/replay_verifier.h"

namespace skyputt::server {

namespace {

class GameProver final : public ScoreProver {
 public:
  explicit GameProver(ReplayVerifier::Options options) : verifier_(std::move(options)) {
    verifier_.start();
  }
  bool submit(std::string text, std::function<void(const ProvenRun&)> done) override {
    return verifier_.submit(next_++, std::move(text),
                            [done = std::move(done)](const ReplayVerifier::Result& r) {
                              ProvenRun run;
                              run.ok = r.ok;
                              run.error = r.error;
                              run.mode = r.replay.mode;
                              run.course = r.replay.course;
                              run.putts = r.replay.outcome.putts;
                              run.frames = r.replay.outcome.frames;
                              run.holed = r.replay.outcome.holed;
                              run.milliseconds = r.milliseconds;
                              done(run);
                            });
  }

 private:
  ReplayVerifier verifier_;
  std::uint64_t next_ = 1;  // submit is called from one thread (the service thread)
};

}  // namespace

std::filesystem::path findGameResources(const std::string& option) {
  return host::findResources(option);
}

std::unique_ptr<ScoreProver> makeGameProver(const GameProverOptions& options) {
  host::log::setLevel(host::LogLevel::Warn);
  ReplayVerifier::Options o;
  o.threads = options.threads;
  o.queueLimit = options.queueLimit;
  o.frameBudget = options.frameBudget;
  o.timeBudget = options.timeBudget;
  o.resources = options.resources;
  o.boot = [](host::Engine& engine) { skyputt::boot(engine); };
  return std::make_unique<GameProver>(std::move(o));
}

}  // namespace skyputt::server
