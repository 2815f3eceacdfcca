#include "host/audio/synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "host/recipe_cache.h"

namespace host {

namespace {
constexpr float kTwoPi = 6.28318530717958647692f;

struct Noise {
  std::uint32_t s;
  explicit Noise(std::uint32_t seed) : s(seed ? seed : 0x12345678u) {}
  float next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<float>(s >> 8) / static_cast<float>(1u << 23) - 1.0f;
  }
};
}  // namespace

float AudioClip::peak() const {
  float p = 0;
  for (float s : samples) p = std::max(p, std::fabs(s));
  return p;
}

float AudioClip::rms() const {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

std::vector<std::int16_t> AudioClip::toPcm16() const {
  std::vector<std::int16_t> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    out[i] = static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
  return out;
}

float Envelope::level(float t, float held) const {
  if (t < 0) return 0;
  auto sustained = [&](float u) {
    if (attack > 0 && u < attack) return u / attack;
    u -= std::max(0.0f, attack);
    if (decay > 0 && u < decay) return 1 - (1 - sustain) * (u / decay);
    return sustain;
  };
  if (t < held) return sustained(t);
  const float atRelease = sustained(held);
  if (release <= 0) return 0;
  const float r = (t - held) / release;
  return r >= 1 ? 0 : atRelease * (1 - r);
}

namespace synth {

float midi(int note) {
  return 440.0f * std::pow(2.0f, static_cast<float>(note - 69) / 12.0f);
}

AudioClip silence(float seconds, int sampleRate) {
  AudioClip c;
  c.sampleRate = sampleRate;
  c.samples.assign(static_cast<std::size_t>(std::max(0.0f, seconds) * sampleRate + 0.5f), 0.0f);
  return c;
}

AudioClip tone(const Tone& t, int sampleRate) {
  AudioClip c;
  c.sampleRate = sampleRate;
  const float held = std::max(0.0f, t.duration);
  const float total = held + std::max(0.0f, t.envelope.release);
  const std::size_t n = static_cast<std::size_t>(total * sampleRate + 0.5f);
  c.samples.resize(n);
  Noise noise(t.seed);
  double phase = 0;
  float lp = 0;
  const float alpha =
      t.lowPass > 0 ? 1 - std::exp(-kTwoPi * t.lowPass / static_cast<float>(sampleRate)) : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const float time = static_cast<float>(i) / static_cast<float>(sampleRate);
    float f = t.frequency;
    if (t.endFrequency > 0 && t.frequency > 0 && held > 0)
      f = t.frequency * std::pow(t.endFrequency / t.frequency, std::min(time, held) / held);
    if (t.vibratoHz > 0) f *= 1 + t.vibratoDepth * std::sin(kTwoPi * t.vibratoHz * time);
    phase += static_cast<double>(f) / sampleRate;
    phase -= std::floor(phase);
    const float p = static_cast<float>(phase);
    float v = 0;
    switch (t.wave) {
      case Waveform::Sine:
        v = std::sin(kTwoPi * p);
        break;
      case Waveform::Square:
        v = p < 0.5f ? 1.0f : -1.0f;
        break;
      case Waveform::Triangle:
        v = p < 0.5f ? 4 * p - 1 : 3 - 4 * p;
        break;
      case Waveform::Saw:
        v = 2 * p - 1;
        break;
      case Waveform::Noise:
        v = noise.next();
        break;
    }
    lp += alpha * (v - lp);
    c.samples[i] = lp * t.volume * t.envelope.level(time, held);
  }
  return c;
}

AudioClip noiseBurst(float duration, float volume, float lowPassHz, std::uint32_t seed,
                     int sampleRate) {
  Tone t;
  t.wave = Waveform::Noise;
  t.duration = 0;
  t.volume = volume;
  t.lowPass = lowPassHz;
  t.seed = seed;
  // Starts at full level and fades linearly to nothing over `duration`.
  t.envelope = {0, 0, 1, std::max(0.0f, duration)};
  return tone(t, sampleRate);
}

void mixInto(AudioClip& base, const AudioClip& other, float atSeconds, float gain) {
  if (base.samples.empty() && base.sampleRate != other.sampleRate)
    base.sampleRate = other.sampleRate;
  const std::size_t start = static_cast<std::size_t>(
      std::max(0.0f, atSeconds) * static_cast<float>(base.sampleRate) + 0.5f);
  if (base.samples.size() < start + other.samples.size())
    base.samples.resize(start + other.samples.size(), 0.0f);
  for (std::size_t i = 0; i < other.samples.size(); ++i)
    base.samples[start + i] += other.samples[i] * gain;
}

AudioClip concat(const std::vector<AudioClip>& clips) {
  AudioClip out;
  if (!clips.empty()) out.sampleRate = clips.front().sampleRate;
  for (const auto& c : clips)
    out.samples.insert(out.samples.end(), c.samples.begin(), c.samples.end());
  return out;
}

void normalize(AudioClip& clip, float peak) {
  const float p = clip.peak();
  if (p <= 0) return;
  const float k = peak / p;
  for (float& s : clip.samples) s *= k;
}

void fadeEdges(AudioClip& clip, float seconds) {
  const std::size_t n =
      std::min(clip.samples.size() / 2,
               static_cast<std::size_t>(seconds * static_cast<float>(clip.sampleRate)));
  for (std::size_t i = 0; i < n; ++i) {
    const float k = static_cast<float>(i) / static_cast<float>(n);
    clip.samples[i] *= k;
    clip.samples[clip.samples.size() - 1 - i] *= k;
  }
}

AudioClip melody(const std::vector<Note>& notes, float bpm, const Tone& voice, bool loop,
                 int sampleRate) {
  AudioClip out;
  out.sampleRate = sampleRate;
  const float beat = bpm > 0 ? 60.0f / bpm : 0.5f;
  float at = 0;
  for (const auto& n : notes) {
    const float len = n.beats * beat;
    if (n.frequency > 0) {
      Tone t = voice;
      t.frequency = n.frequency;
      t.endFrequency = 0;
      t.duration = std::max(0.0f, len - t.envelope.release * 0.5f);
      mixInto(out, tone(t, sampleRate), at);
    }
    at += len;
  }
  const std::size_t total = static_cast<std::size_t>(at * static_cast<float>(sampleRate) + 0.5f);
  if (!loop) {
    if (out.samples.size() < total) out.samples.resize(total, 0.0f);
  } else if (out.samples.size() > total) {
    for (std::size_t i = total; i < out.samples.size(); ++i)
      out.samples[i - total] += out.samples[i];
    out.samples.resize(total);
  } else {
    out.samples.resize(total, 0.0f);
  }
  return out;
}

namespace preset {

namespace {

// The voices of the presets, one row each: fields left out keep Tone's defaults. Envelopes are
// attack, decay, sustain level, release.
using W = Waveform;
// clang-format off
const Tone kClick    {.wave = W::Triangle, .frequency = 1800, .endFrequency = 900, .duration = 0.015f, .volume = 0.5f,
                      .envelope = {.attack = 0.001f, .decay = 0.01f, .sustain = 0.3f, .release = 0.02f}};
const Tone kPop      {.frequency = 400, .endFrequency = 1200, .duration = 0.07f, .volume = 0.6f,
                      .envelope = {.attack = 0.003f, .decay = 0.04f, .sustain = 0.4f, .release = 0.04f}};
const Tone kChime    {.wave = W::Sine, .duration = 0.12f, .volume = 0.45f,
                      .envelope = {.attack = 0.004f, .decay = 0.15f, .sustain = 0.35f, .release = 0.35f}};
const Tone kSplash   {.wave = W::Noise, .duration = 0.15f, .volume = 0.7f,
                      .envelope = {.attack = 0.03f, .decay = 0.1f, .sustain = 0.6f, .release = 0.45f},
                      .lowPass = 2500, .seed = 11};
const Tone kWhoosh   {.wave = W::Noise, .duration = 0.18f, .volume = 0.6f,
                      .envelope = {.attack = 0.09f, .decay = 0.05f, .sustain = 0.8f, .release = 0.12f},
                      .lowPass = 1200, .seed = 21};
const Tone kCoin     {.wave = W::Square, .duration = 0.05f, .volume = 0.3f,
                      .envelope = {.attack = 0.001f, .decay = 0.05f, .sustain = 0.2f, .release = 0.12f},
                      .lowPass = 5000};
const Tone kFanfare  {.wave = W::Square, .volume = 0.35f,
                      .envelope = {.attack = 0.01f, .decay = 0.08f, .sustain = 0.6f, .release = 0.08f},
                      .lowPass = 3000};
const Tone kBuzz     {.wave = W::Saw, .frequency = 220, .endFrequency = 110, .duration = 0.35f, .volume = 0.45f,
                      .envelope = {.attack = 0.01f, .decay = 0.1f, .sustain = 0.7f, .release = 0.15f},
                      .lowPass = 1500};
const Tone kCalmLead {.wave = W::Triangle, .volume = 0.22f,
                      .envelope = {.attack = 0.01f, .decay = 0.2f, .sustain = 0.35f, .release = 0.25f}};
const Tone kCalmBass {.wave = W::Sine, .volume = 0.3f,
                      .envelope = {.attack = 0.02f, .decay = 0.3f, .sustain = 0.6f, .release = 0.2f}};
// clang-format on

AudioClip named(AudioClip c, const char* name) {
  c.name = name;
  return c;
}

}  // namespace

AudioClip click() {
  return named(tone(kClick), "click");
}

AudioClip pop() {
  return named(tone(kPop), "pop");
}

AudioClip chime() {
  AudioClip c;
  const int notes[] = {72, 76, 79, 84};
  for (int i = 0; i < 4; ++i) {
    Tone t = kChime;
    t.frequency = midi(notes[i]);
    mixInto(c, tone(t), 0.08f * static_cast<float>(i));
    Tone h = t;  // a quiet octave above for shine
    h.frequency *= 2;
    h.volume *= 0.25f;
    mixInto(c, tone(h), 0.08f * static_cast<float>(i));
  }
  normalize(c, 0.8f);
  return named(std::move(c), "chime");
}

AudioClip thud(float strength) {
  strength = std::clamp(strength, 0.0f, 1.0f);
  // Pitch, level and brightness of the knock grow with the strength of the putt.
  const Tone body{
      .frequency = 140 + 60 * strength,
      .endFrequency = 60,
      .duration = 0.02f,
      .volume = 0.3f + 0.4f * strength,
      .envelope = {.attack = 0.001f, .decay = 0.02f, .sustain = 0.5f, .release = 0.09f}};
  AudioClip c = tone(body);
  mixInto(c, noiseBurst(0.04f, 0.2f * strength + 0.05f, 800 + 2500 * strength, 7), 0);
  return named(std::move(c), "thud");
}

AudioClip splash() {
  AudioClip c = tone(kSplash);
  mixInto(c, noiseBurst(0.3f, 0.3f, 6000, 12), 0.05f);
  normalize(c, 0.8f);
  return named(std::move(c), "splash");
}

AudioClip whoosh() {
  return named(tone(kWhoosh), "whoosh");
}

AudioClip coins() {
  AudioClip c;
  const float freqs[] = {1976, 2637, 2349};
  for (int i = 0; i < 3; ++i) {
    Tone t = kCoin;
    t.frequency = freqs[i];
    mixInto(c, tone(t), 0.07f * static_cast<float>(i));
  }
  return named(std::move(c), "coins");
}

AudioClip fanfare() {
  AudioClip c = melody({{midi(67), 0.5f},
                        {midi(67), 0.5f},
                        {midi(67), 0.5f},
                        {midi(72), 1.5f},
                        {0, 0.25f},
                        {midi(76), 0.5f},
                        {midi(79), 2}},
                       200, kFanfare);
  Tone bass = kFanfare;
  bass.wave = Waveform::Triangle;
  bass.volume = 0.4f;
  mixInto(c, melody({{0, 1.5f}, {midi(48), 1.5f}, {0, 0.75f}, {midi(43), 2}}, 200, bass), 0);
  fadeEdges(c, 0.01f);
  return named(std::move(c), "fanfare");
}

AudioClip buzz() {
  return named(tone(kBuzz), "buzz");
}

AudioClip calmLoop() {
  // I - vi - IV - V in C, an arpeggio over soft bass, 8 bars at 96 beats per minute.
  const int roots[] = {48, 45, 41, 43, 48, 45, 41, 43};
  const int shapes[][3] = {{0, 4, 7}, {0, 3, 7}, {0, 4, 7}, {0, 4, 7}};
  std::vector<Note> arp, low;
  for (int bar = 0; bar < 8; ++bar) {
    const int r = roots[bar];
    const int* sh = shapes[bar % 4];
    const int pattern[] = {0, 1, 2, 1, 0, 2, 1, 2};
    for (int k : pattern) arp.push_back({midi(r + 12 + sh[k]), 0.5f});
    low.push_back({midi(r - 12), 4});
  }
  AudioClip c = melody(arp, 96, kCalmLead, true);
  mixInto(c, melody(low, 96, kCalmBass, true), 0);
  normalize(c, 0.6f);
  return named(std::move(c), "calm loop");
}

namespace {
struct Entry {
  const char* name;
  AudioClip (*make)();
};
const Entry kPresets[] = {
    {"click", click},   {"pop", pop},
    {"chime", chime},   {"thud", [] { return thud(); }},
    {"splash", splash}, {"whoosh", whoosh},
    {"coins", coins},   {"fanfare", fanfare},
    {"buzz", buzz},     {"calm loop", calmLoop},
};
}  // namespace

bool exists(std::string_view name) {
  for (const auto& e : kPresets)
    if (name == e.name) return true;
  return false;
}

// A clip kept in the made-once cache: sample rate, name length, name, then the samples.
bool loadKept(std::string_view recipe, AudioClip& out) {
  RecipeCache& cache = RecipeCache::shared();
  std::vector<std::uint8_t> bytes;
  if (!cache.isOpen() || !cache.load(recipe, bytes) || bytes.size() < 8) return false;
  std::uint32_t rate = 0, nameLength = 0;
  std::memcpy(&rate, bytes.data(), 4);
  std::memcpy(&nameLength, bytes.data() + 4, 4);
  if (rate == 0 || nameLength > bytes.size() - 8 || (bytes.size() - 8 - nameLength) % 4 != 0)
    return false;
  out.name.assign(reinterpret_cast<const char*>(bytes.data() + 8), nameLength);
  out.sampleRate = static_cast<int>(rate);
  out.samples.resize((bytes.size() - 8 - nameLength) / 4);
  std::memcpy(out.samples.data(), bytes.data() + 8 + nameLength, out.samples.size() * 4);
  return true;
}

void keep(std::string_view recipe, const AudioClip& clip) {
  RecipeCache& cache = RecipeCache::shared();
  if (!cache.isOpen()) return;
  const auto rate = static_cast<std::uint32_t>(clip.sampleRate);
  const auto nameLength = static_cast<std::uint32_t>(clip.name.size());
  std::vector<std::uint8_t> bytes(8 + clip.name.size() + clip.samples.size() * 4);
  std::memcpy(bytes.data(), &rate, 4);
  std::memcpy(bytes.data() + 4, &nameLength, 4);
  std::memcpy(bytes.data() + 8, clip.name.data(), clip.name.size());
  std::memcpy(bytes.data() + 8 + clip.name.size(), clip.samples.data(), clip.samples.size() * 4);
  cache.store(recipe, bytes.data(), bytes.size());
}

bool byName(std::string_view name, AudioClip& out) {
  // Made afresh each time: engines ask only for the sounds they play (a clip library makes each
  // once), and a copy kept here would double the memory of every clip played, the music most.
  // An earlier run's clip is read from the made-once cache instead.
  for (const auto& e : kPresets)
    if (name == e.name) {
      const std::string recipe = std::string("sound\n") + e.name;
      if (loadKept(recipe, out)) return true;
      out = e.make();
      keep(recipe, out);
      return true;
    }
  return false;
}

}  // namespace preset

}  // namespace synth

void ClipLibrary::add(AudioClip clip) {
  std::string name = clip.name;
  missing_.erase(name);
  revisions_[name] = nextRevision_++;
  clips_[name] = std::move(clip);
}

const AudioClip* ClipLibrary::find(std::string_view name) {
  if (auto it = clips_.find(name); it != clips_.end()) return &it->second;
  AudioClip c;
  if (auto a = aliases_.find(name); a != aliases_.end()) {
    // Made now, the first time it is asked for; the source is not kept under its own name.
    const std::string source = a->second;
    if (auto it = clips_.find(source); it != clips_.end())
      c = it->second;
    else if (!(generator_ && generator_(source, c)) && !synth::preset::byName(source, c))
      c = {};
    if (c.samples.empty()) return nullptr;
  } else {
    if (!generator_ || missing_.count(name)) return nullptr;
    if (!generator_(name, c) || c.samples.empty()) {
      missing_[std::string(name)] = true;
      return nullptr;
    }
  }
  c.name = std::string(name);
  add(std::move(c));
  return &clips_.find(name)->second;
}

bool ClipLibrary::alias(const std::string& name, std::string_view source) {
  if (!clips_.count(source) && !aliases_.count(source) && !synth::preset::exists(source)) {
    // A source only the generator knows is made now to learn whether it exists.
    if (!find(source)) return false;
  }
  std::string src(source);
  if (auto a = aliases_.find(source); a != aliases_.end()) src = a->second;
  if (auto it = clips_.find(name); it != clips_.end()) clips_.erase(it);
  missing_.erase(name);
  aliases_[name] = std::move(src);
  return true;
}

std::vector<std::string> ClipLibrary::names() const {
  std::vector<std::string> out;
  for (auto& [k, v] : clips_) out.push_back(k);
  return out;
}

std::uint64_t ClipLibrary::revision(std::string_view name) const {
  auto it = revisions_.find(name);
  return it == revisions_.end() ? 0 : it->second;
}

}  // namespace host
