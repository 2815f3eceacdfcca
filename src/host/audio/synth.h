// Sound clips made by code: tones with pitch sweeps, noise bursts, envelopes, mixing and
// sequencing, and a per-engine library of clips by name that the sound backends play from.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/engine.h"

namespace host {

// Mono PCM, samples in [-1, 1].
struct AudioClip {
  std::string name;
  int sampleRate = 44100;
  std::vector<float> samples;
  float length() const {
    return sampleRate > 0 ? static_cast<float>(samples.size()) / static_cast<float>(sampleRate) : 0;
  }
  float peak() const;
  float rms() const;
  bool empty() const { return samples.empty(); }
  // 16-bit PCM copy, clipped.
  std::vector<std::int16_t> toPcm16() const;
};

enum class Waveform { Sine, Square, Triangle, Saw, Noise };

// Attack, decay and release in seconds; sustain as a level 0..1. The release starts at the end of
// the note's duration, so a note lasts duration + release.
struct Envelope {
  float attack = 0.005f;
  float decay = 0.05f;
  float sustain = 0.7f;
  float release = 0.05f;
  // Level at time t (seconds from the note start) for a note held `held` seconds.
  float level(float t, float held) const;
};

struct Tone {
  Waveform wave = Waveform::Sine;
  float frequency = 440;   // Hz at the start
  float endFrequency = 0;  // > 0: sweeps exponentially to this by the end of `duration`
  float duration = 0.2f;   // held time in seconds (the release follows)
  float volume = 0.8f;
  Envelope envelope;
  float vibratoHz = 0, vibratoDepth = 0;  // depth as a fraction of the frequency
  float lowPass = 0;       // > 0: one-pole low-pass cut-off in Hz (softens noise and squares)
  std::uint32_t seed = 1;  // for noise
};

namespace synth {

constexpr int kRate = 44100;

AudioClip tone(const Tone& t, int sampleRate = kRate);
// Noise through a low-pass filter with a fast attack and the given decay (a burst, thud or hiss).
AudioClip noiseBurst(float duration, float volume, float lowPassHz, std::uint32_t seed = 1,
                     int sampleRate = kRate);
AudioClip silence(float seconds, int sampleRate = kRate);

// Adds `other` into `base` starting at `atSeconds`, growing base as needed.
void mixInto(AudioClip& base, const AudioClip& other, float atSeconds, float gain = 1);
// Joins clips one after another.
AudioClip concat(const std::vector<AudioClip>& clips);
// Scales so the loudest sample reaches `peak`.
void normalize(AudioClip& clip, float peak = 0.9f);
// Short linear fades at both ends, against clicks (and for seamless loops).
void fadeEdges(AudioClip& clip, float seconds = 0.005f);

// A note sequence: (frequency Hz, 0 for a rest; length in beats).
struct Note {
  float frequency;
  float beats;
};
// With `loop`, the clip lasts exactly the notated length and release tails wrap into its start, so
// it repeats seamlessly; otherwise the last note's release rings out past the end.
AudioClip melody(const std::vector<Note>& notes, float bpm, const Tone& voice, bool loop = false,
                 int sampleRate = kRate);

// Frequency of a note by MIDI number (69 = A4 = 440 Hz).
float midi(int note);

// Ready-made sounds for interfaces and games, all generated here.
namespace preset {
AudioClip click();  // short soft tick (buttons)
AudioClip pop();    // rising blip (popup opening)
AudioClip chime();  // bright rising three-note arpeggio (success)
AudioClip thud(
    float strength = 1);  // low knock (a hit; strength 0..1 sets loudness and brightness)
AudioClip splash();       // filtered noise swell (water)
AudioClip whoosh();       // noise sweep (a quick movement)
AudioClip coins();        // a few metallic pings (reward)
AudioClip fanfare();      // short triumphant phrase
AudioClip buzz();         // low falling buzz (failure)
AudioClip calmLoop();     // gentle 8-bar background loop, seamless
// The preset of that name ("click", "pop", ..., "calm loop"); false for other names.
bool byName(std::string_view name, AudioClip& out);
// True when a preset of that name exists (nothing is made).
bool exists(std::string_view name);
}  // namespace preset

}  // namespace synth

// Clips by name for this engine. Names not added are asked of the generator once; the default
// generator makes the presets by their names.
class ClipLibrary : public EngineModule {
 public:
  using Generator = std::function<bool(std::string_view name, AudioClip& out)>;
  explicit ClipLibrary(Engine&) : generator_(synth::preset::byName) {}
  static ClipLibrary& of(Engine& e) { return e.module<ClipLibrary>(); }

  void add(AudioClip clip);
  // The named clip, or null when unknown.
  const AudioClip* find(std::string_view name);
  // The clip is held, or an alias will make it when first asked for.
  bool contains(std::string_view name) const {
    return clips_.count(name) != 0 || aliases_.count(name) != 0;
  }
  void setGenerator(Generator g) {
    generator_ = std::move(g);
    missing_.clear();
  }
  // Names of the clips held (made) so far; aliases not asked for yet are not among them.
  std::vector<std::string> names() const;
  // Makes `name` play the same sound as `source` (a known clip or a preset name), made the first
  // time `name` is asked for. False when `source` is unknown.
  bool alias(const std::string& name, std::string_view source);
  // Bumped whenever a clip is added or replaced, so backends know to refresh their buffers.
  std::uint64_t revision(std::string_view name) const;

 private:
  std::map<std::string, AudioClip, std::less<>> clips_;
  std::map<std::string, std::uint64_t, std::less<>> revisions_;
  std::map<std::string, bool, std::less<>> missing_;
  std::map<std::string, std::string, std::less<>> aliases_;  // name -> source
  Generator generator_;
  std::uint64_t nextRevision_ = 1;
};

}  // namespace host
