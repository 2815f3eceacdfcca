// Interfaces of the parts plugged in at start-up: physics stepping, rendering and sound.
// Headless runs use the null ones; the window, GPU and sound devices come as other backends.
#pragma once

#include <string>
#include <vector>

namespace host {

class Engine;

// Advances the physics world by one fixed step and raises its events.
class PhysicsStepper {
 public:
  virtual ~PhysicsStepper() = default;
  virtual void step(float dt) = 0;
};

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  // Draws the current frame; false when the window was closed.
  virtual bool render(Engine& engine) = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual void playOneShot(const std::string& clip, float volume) = 0;
  virtual void playLoop(const std::string& clip, float volume) = 0;
  virtual void stop() = 0;
  virtual void setMuted(bool muted) = 0;
};

// Plays nothing; remembers what would have played, for automation and tests.
class NullAudio : public AudioBackend {
 public:
  struct Played {
    std::string kind;  // "oneshot", "loop", "stop", "mute", "unmute"
    std::string clip;
    float volume = 0;
  };
  void playOneShot(const std::string& clip, float volume) override {
    played_.push_back({"oneshot", clip, volume});
  }
  void playLoop(const std::string& clip, float volume) override {
    played_.push_back({"loop", clip, volume});
  }
  void stop() override { played_.push_back({"stop", "", 0}); }
  void setMuted(bool muted) override { played_.push_back({muted ? "mute" : "unmute", "", 0}); }
  const std::vector<Played>& played() const { return played_; }
  void clear() { played_.clear(); }

 private:
  std::vector<Played> played_;
};

}  // namespace host
