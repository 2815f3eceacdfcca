// Sound output through OpenAL Soft: one-shots (overlapping, each at its own volume), one looping
// background clip, stop and mute. Clips come from the engine's ClipLibrary by name.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/synth.h"
#include "host/backends.h"

namespace host {

class OpenALAudio : public AudioBackend {
 public:
  // Opens the default output device (or `device` by name). Null when there is none, so
  // callers fall back to silent playback.
  static std::unique_ptr<OpenALAudio> open(ClipLibrary& clips, const char* device = nullptr,
                                           int voices = 8);
  ~OpenALAudio() override;
  OpenALAudio(const OpenALAudio&) = delete;
  OpenALAudio& operator=(const OpenALAudio&) = delete;

  void playOneShot(const std::string& clip, float volume) override;
  void playLoop(const std::string& clip, float volume) override;
  // Stops the loop and every one-shot still sounding.
  void stop() override;
  void setMuted(bool muted) override;

  bool muted() const { return muted_; }
  // Voices (one-shots and the loop) sounding now.
  int playingCount() const;
  const std::string& loopClip() const { return loopClip_; }
  std::string deviceName() const;

 private:
  struct Impl;
  explicit OpenALAudio(ClipLibrary& clips);
  unsigned bufferFor(const std::string& clip);

  ClipLibrary& clips_;
  std::unique_ptr<Impl> impl_;
  std::string loopClip_;
  bool muted_ = false;
};

}  // namespace host
