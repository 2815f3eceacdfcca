// The single player for music and sound effects: one shared audio source plays the looping music
// and every effect, so they share one mute and one stop. Clips are named by resource path.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/singleton.h"

namespace skyputt {

// One audio source over the host's audio backend.
class AudioSource : public host::Component {
 public:
  std::string clip;  // the current (looping) clip; empty for none
  bool loop = false;
  bool mute = false;
  bool isPlaying = false;
  float volume = 1;

  void PlayOneShot(const std::string& oneShot, float volumeScale);
  // Starts the current clip from its beginning.
  void Play();
  void Stop();
  void setMute(bool m);
};

class SoundManager : public host::Singleton<SoundManager> {
 public:
  static void PlaySound(const std::string& audioClip, float volume);
  static void PlayBGM(const std::string& audioClip);
  static void stopSound();
  static void SetPlay();
  static void SetMute(bool isMute);

  AudioSource* _audioSource = nullptr;

  nlohmann::ordered_json dumpJson() const;

  void awake() override;

 private:
  static AudioSource* source();
};

}  // namespace skyputt
