#include "host/audio/openal_audio.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>

#include "host/log.h"

#ifndef ALC_MAX_AUXILIARY_SENDS
#define ALC_MAX_AUXILIARY_SENDS 0x20003  // from the EFX extension
#endif

namespace host {

struct OpenALAudio::Impl {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::vector<ALuint> voices;  // one-shot sources, reused round-robin when all are busy
  ALuint loop = 0;
  std::size_t next = 0;
  struct Buffer {
    ALuint id = 0;
    std::uint64_t revision = 0;
  };
  std::map<std::string, Buffer> buffers;
};

OpenALAudio::OpenALAudio(ClipLibrary& clips) : clips_(clips), impl_(std::make_unique<Impl>()) {}

std::unique_ptr<OpenALAudio> OpenALAudio::open(ClipLibrary& clips, const char* device, int voices) {
  ALCdevice* dev = alcOpenDevice(device);
  if (!dev) {
    log::info("no sound device: sound is off");
    return nullptr;
  }
  // Only as many sources as the game plays at once, and no effect sends, so the library sets up
  // less mixing state. The browser's OpenAL refuses the sends attribute.
  const ALCint attributes[] = {ALC_MONO_SOURCES,
                               std::max(1, voices) + 1,
                               ALC_STEREO_SOURCES,
                               1,
#ifndef __EMSCRIPTEN__
                               ALC_MAX_AUXILIARY_SENDS,
                               0,
#endif
                               0};
  ALCcontext* ctx = alcCreateContext(dev, attributes);
  if (!ctx || !alcMakeContextCurrent(ctx)) {
    if (ctx) alcDestroyContext(ctx);
    alcCloseDevice(dev);
    log::warn("sound device would not start: sound is off");
    return nullptr;
  }
  std::unique_ptr<OpenALAudio> a(new OpenALAudio(clips));
  a->impl_->device = dev;
  a->impl_->context = ctx;
  a->impl_->voices.resize(static_cast<std::size_t>(std::max(1, voices)));
  alGenSources(static_cast<ALsizei>(a->impl_->voices.size()), a->impl_->voices.data());
  alGenSources(1, &a->impl_->loop);
  alSourcei(a->impl_->loop, AL_LOOPING, AL_TRUE);
  // Sounds are not placed in space: every source plays at the listener.
  for (ALuint s : a->impl_->voices) alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
  alSourcei(a->impl_->loop, AL_SOURCE_RELATIVE, AL_TRUE);
  if (alGetError() != AL_NO_ERROR) {
    log::warn("sound sources could not be made: sound is off");
    return nullptr;
  }
  return a;
}

OpenALAudio::~OpenALAudio() {
  if (!impl_ || !impl_->context) return;
  alcMakeContextCurrent(impl_->context);
  for (ALuint s : impl_->voices) alSourceStop(s);
  alSourceStop(impl_->loop);
  alDeleteSources(static_cast<ALsizei>(impl_->voices.size()), impl_->voices.data());
  alDeleteSources(1, &impl_->loop);
  for (auto& [name, b] : impl_->buffers) alDeleteBuffers(1, &b.id);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(impl_->context);
  alcCloseDevice(impl_->device);
}

std::string OpenALAudio::deviceName() const {
  const ALCchar* n = alcGetString(impl_->device, ALC_DEVICE_SPECIFIER);
  return n ? n : "";
}

unsigned OpenALAudio::bufferFor(const std::string& name) {
  const AudioClip* clip = clips_.find(name);
  if (!clip || clip->samples.empty()) return 0;
  const std::uint64_t rev = clips_.revision(name);
  auto& b = impl_->buffers[name];
  if (b.id && b.revision == rev) return b.id;
  if (b.id) {
    // A replaced clip: sources still holding the old buffer let go of it first.
    for (ALuint s : impl_->voices) {
      ALint cur = 0;
      alGetSourcei(s, AL_BUFFER, &cur);
      if (static_cast<ALuint>(cur) == b.id) {
        alSourceStop(s);
        alSourcei(s, AL_BUFFER, 0);
      }
    }
    ALint cur = 0;
    alGetSourcei(impl_->loop, AL_BUFFER, &cur);
    if (static_cast<ALuint>(cur) == b.id) {
      alSourceStop(impl_->loop);
      alSourcei(impl_->loop, AL_BUFFER, 0);
    }
    alDeleteBuffers(1, &b.id);
    b.id = 0;
  }
  auto pcm = clip->toPcm16();
  alGenBuffers(1, &b.id);
  alBufferData(b.id, AL_FORMAT_MONO16, pcm.data(),
               static_cast<ALsizei>(pcm.size() * sizeof(std::int16_t)), clip->sampleRate);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &b.id);
    impl_->buffers.erase(name);
    log::warn("sound clip could not be loaded: " + name);
    return 0;
  }
  b.revision = rev;
  return b.id;
}

void OpenALAudio::playOneShot(const std::string& clip, float volume) {
  alcMakeContextCurrent(impl_->context);
  ALuint buf = bufferFor(clip);
  if (!buf) return;
  // A free voice, else the oldest started one is cut.
  ALuint src = 0;
  for (std::size_t k = 0; k < impl_->voices.size(); ++k) {
    ALuint s = impl_->voices[(impl_->next + k) % impl_->voices.size()];
    ALint state = 0;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
      src = s;
      impl_->next = (impl_->next + k + 1) % impl_->voices.size();
      break;
    }
  }
  if (!src) {
    src = impl_->voices[impl_->next];
    impl_->next = (impl_->next + 1) % impl_->voices.size();
    alSourceStop(src);
  }
  alSourcei(src, AL_BUFFER, static_cast<ALint>(buf));
  alSourcef(src, AL_GAIN, std::clamp(volume, 0.0f, 1.0f));
  alSourcePlay(src);
}

void OpenALAudio::playLoop(const std::string& clip, float volume) {
  alcMakeContextCurrent(impl_->context);
  alSourcef(impl_->loop, AL_GAIN, std::clamp(volume, 0.0f, 1.0f));
  ALint state = 0;
  alGetSourcei(impl_->loop, AL_SOURCE_STATE, &state);
  if (clip == loopClip_ && state == AL_PLAYING) return;  // already playing: only the volume changes
  ALuint buf = bufferFor(clip);
  alSourceStop(impl_->loop);
  loopClip_ = buf ? clip : std::string();
  if (!buf) return;
  alSourcei(impl_->loop, AL_BUFFER, static_cast<ALint>(buf));
  alSourcePlay(impl_->loop);
}

void OpenALAudio::stop() {
  alcMakeContextCurrent(impl_->context);
  for (ALuint s : impl_->voices) alSourceStop(s);
  alSourceStop(impl_->loop);
  loopClip_.clear();
}

void OpenALAudio::setMuted(bool muted) {
  alcMakeContextCurrent(impl_->context);
  muted_ = muted;
  alListenerf(AL_GAIN, muted ? 0.0f : 1.0f);
}

int OpenALAudio::playingCount() const {
  alcMakeContextCurrent(impl_->context);
  int n = 0;
  auto count = [&](ALuint s) {
    ALint state = 0;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    n += state == AL_PLAYING;
  };
  for (ALuint s : impl_->voices) count(s);
  count(impl_->loop);
  return n;
}

}  // namespace host
