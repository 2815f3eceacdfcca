/*
 * Plays effects and looping music through the engine's audio backend. The static SoundManager
 * calls reach one shared AudioSource through source() and do nothing when there is no manager; the
 * AudioSource keeps the clip and flags and passes them on.
 */
#include "ui/sound_manager.h"

#include "host/engine.h"

namespace skyputt {

void AudioSource::PlayOneShot(const std::string& oneShot, float volumeScale) {
  if (oneShot.empty()) return;
  engine().audio().playOneShot(oneShot, volumeScale);
}

void AudioSource::Play() {
  if (clip.empty()) return;
  isPlaying = true;
  if (loop)
    engine().audio().playLoop(clip, volume);
  else
    engine().audio().playOneShot(clip, volume);
}

void AudioSource::Stop() {
  isPlaying = false;
  engine().audio().stop();
}

void AudioSource::setMute(bool m) {
  mute = m;
  engine().audio().setMuted(m);
}

void SoundManager::awake() {
  _audioSource = gameObject().getComponent<AudioSource>();
  if (!_audioSource) _audioSource = gameObject().addComponent<AudioSource>();
}

AudioSource* SoundManager::source() {
  SoundManager* m = Instance();
  if (!m) return nullptr;
  // Covers a call that comes before awake has run.
  if (!m->_audioSource) m->awake();
  return m->_audioSource;
}

void SoundManager::PlaySound(const std::string& audioClip, float volume) {
  if (AudioSource* s = source()) s->PlayOneShot(audioClip, volume);
}

void SoundManager::PlayBGM(const std::string& audioClip) {
  AudioSource* s = source();
  // Asking for the current clip again lets the music run on instead of restarting it. Since
  // stopSound keeps the clip, stopped music is resumed with SetPlay, not with a second PlayBGM.
  if (!s || s->clip == audioClip) return;
  s->clip = audioClip;
  s->loop = true;
  s->Play();
}

void SoundManager::stopSound() {
  if (AudioSource* s = source()) s->Stop();
}

void SoundManager::SetPlay() {
  if (AudioSource* s = source()) s->Play();
}

void SoundManager::SetMute(bool isMute) {
  if (AudioSource* s = source()) s->setMute(isMute);
}

nlohmann::ordered_json SoundManager::dumpJson() const {
  nlohmann::ordered_json j;
  if (!_audioSource) return j;
  j["clip"] = _audioSource->clip;
  j["playing"] = _audioSource->isPlaying;
  j["mute"] = _audioSource->mute;
  return j;
}

}  // namespace skyputt
