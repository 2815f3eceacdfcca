// Generated sound: clip lengths, levels, envelopes, pitch, mixing, the clip library and the
// OpenAL output on its silent "null" device.
#include "host/audio/synth.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "host/audio/openal_audio.h"
#include "host/recipe_cache.h"

namespace {

using host::AudioClip;
using host::Tone;
using host::Waveform;
namespace synth = host::synth;

// Zero crossings going upwards, a frequency estimate for clean periodic waves.
int upCrossings(const AudioClip& c, std::size_t from, std::size_t to) {
  int n = 0;
  // Starts at from + 1 because each sample is compared with the one before it, and stops at the
  // clip's end when `to` lies past it. Zero counts as the upper side, so -0.1, 0, 0.1 adds one
  // crossing, not two.
  for (std::size_t i = from + 1; i < to && i < c.samples.size(); ++i)
    n += c.samples[i - 1] < 0 && c.samples[i] >= 0;
  return n;
}

TEST(Synth, ToneLengthPeakAndPitch) {
  struct Case {
    Waveform wave;
    float freq;
    float volume;
  };
  const Case cases[] = {{Waveform::Sine, 440, 0.8f},
                        {Waveform::Square, 220, 0.5f},
                        {Waveform::Triangle, 330, 0.6f},
                        {Waveform::Saw, 110, 0.7f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.wave));
    Tone t;
    t.wave = c.wave;
    t.frequency = c.freq;
    t.volume = c.volume;
    t.duration = 0.5f;
    // No decay and full sustain hold the wave at its volume until the release, so the peak can be
    // compared with the volume. The pitch window from 0.05 s to 0.45 s lies after the attack and
    // before the release starts at 0.5 s.
    t.envelope = {0.01f, 0.0f, 1.0f, 0.1f};
    AudioClip clip = synth::tone(t);
    // The release comes after the held duration: 0.5 + 0.1 = 0.6 s, or 26460 samples. Adding 0.5
    // before the cast rounds, so a product just under the whole number is not cut to 26459.
    EXPECT_EQ(clip.samples.size(), static_cast<std::size_t>(0.6 * 44100 + 0.5));
    EXPECT_NEAR(clip.length(), 0.6f, 1e-4);
    EXPECT_LE(clip.peak(), c.volume + 1e-4);
    EXPECT_GT(clip.peak(), c.volume * 0.95f);
    // Over the 0.4 s from 0.05 s the wave repeats freq * 0.4 times.
    EXPECT_NEAR(upCrossings(clip, 2205, 2205 + 17640), c.freq * 0.4f, 2);
    EXPECT_NEAR(clip.samples.back(), 0.0f, 0.01f) << "released to silence";
  }
}

TEST(Synth, EnvelopeShape) {
  host::Envelope e{0.1f, 0.1f, 0.5f, 0.2f};
  struct Case {
    float t, held, level;
  };
  // At 0.15 s the decay is half done, halfway from 1 to 0.5, hence 0.75. Held for 1 s, the 0.2 s
  // release is half done at 1.1 s and 0.5 has become 0.25. Held for just 0.05 s, the attack has
  // reached 0.5, and the release halves that by 0.15 s.
  const Case cases[] = {{-1, 1, 0},           {0, 1, 0},         {0.05f, 1, 0.5f},
                        {0.1f, 1, 1},         {0.15f, 1, 0.75f}, {0.5f, 1, 0.5f},
                        {1.1f, 1, 0.25f},     {1.2f, 1, 0},      {0.05f, 0.05f, 0.5f},
                        {0.15f, 0.05f, 0.25f}};  // released mid-attack
  for (const auto& c : cases)
    EXPECT_NEAR(e.level(c.t, c.held), c.level, 1e-5) << c.t << " " << c.held;
}

TEST(Synth, SweepEndsAtTargetPitch) {
  Tone t;
  t.frequency = 200;
  t.endFrequency = 800;
  t.duration = 1.0f;
  t.envelope = {0, 0, 1, 0};
  AudioClip c = synth::tone(t);
  // First and last tenth of a second: about 200 Hz rising to about 800 Hz.
  EXPECT_NEAR(upCrossings(c, 0, 4410), 21, 3);
  // A steady 200 Hz would cross 20 times in 0.1 s and a steady 800 Hz 80 times. The pitch is
  // already moving inside both windows, so the expected counts lie a little inward.
  EXPECT_NEAR(upCrossings(c, 44100 - 4410, 44100), 77, 4);
}

TEST(Synth, NoiseBurstDecaysAndIsDeterministic) {
  AudioClip a = synth::noiseBurst(0.2f, 0.8f, 4000, 5);
  AudioClip b = synth::noiseBurst(0.2f, 0.8f, 4000, 5);
  // The last argument alone differs, so it selects the noise; equal arguments must give equal
  // samples.
  AudioClip other = synth::noiseBurst(0.2f, 0.8f, 4000, 6);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_NE(a.samples, other.samples);
  EXPECT_NEAR(a.length(), 0.2f, 1e-4);
  EXPECT_LE(a.peak(), 0.8f);
  EXPECT_GT(a.peak(), 0.2f);
  // The window must not be empty, or the division is by zero. A 0.2 s clip has 8820 samples, so
  // windows ending at 8000 stay inside it.
  auto rmsOf = [&](std::size_t from, std::size_t to) {
    double s = 0;
    for (std::size_t i = from; i < to; ++i) s += a.samples[i] * a.samples[i];
    return std::sqrt(s / static_cast<double>(to - from));
  };
  EXPECT_GT(rmsOf(0, 2000), 3 * rmsOf(6000, 8000)) << "louder at the start than near the end";
}

TEST(Synth, MixConcatNormalizeMelody) {
  AudioClip base = synth::silence(0.1f);
  AudioClip blip = synth::silence(0.1f);
  for (float& s : blip.samples) s = 0.25f;
  // The clip starts at 0.05 s, sample 2205, and its 4410 samples end at 6615. The last argument is
  // a gain: 0.25 * 2 = 0.5 at sample 3000, while sample 0 comes before the clip and stays silent.
  synth::mixInto(base, blip, 0.05f, 2.0f);
  EXPECT_EQ(base.samples.size(), 6615u) << "grown to hold the later clip";
  EXPECT_FLOAT_EQ(base.samples[0], 0.0f);
  EXPECT_FLOAT_EQ(base.samples[3000], 0.5f);
  synth::normalize(base, 0.9f);
  EXPECT_NEAR(base.peak(), 0.9f, 1e-6);
  AudioClip joined = synth::concat({blip, blip, synth::silence(0.05f)});
  EXPECT_EQ(joined.samples.size(), 4410u * 2 + 2205u);

  Tone voice;
  // At half a second per beat the first note fills 0 to 0.5 s, the zero pitch is a rest until 0.75
  // s, and the last note ends at 1 s. The 0.1 s release is what makes the one-shot longer than the
  // loop.
  voice.envelope = {0.01f, 0.05f, 0.6f, 0.1f};
  // Two beats at 120 bpm = 1 s; a loop is exactly that long, a one-shot rings on.
  const std::vector<synth::Note> notes = {{synth::midi(69), 1}, {0, 0.5f}, {synth::midi(81), 0.5f}};
  AudioClip loop = synth::melody(notes, 120, voice, true);
  AudioClip once = synth::melody(notes, 120, voice, false);
  EXPECT_EQ(loop.samples.size(), 44100u);
  EXPECT_GT(once.samples.size(), 44100u);
  // The rest is silent apart from the first note's release tail.
  float restPeak = 0;
  // The first note's release ends at 0.6 s, sample 26460, and the last note begins at 0.75 s,
  // sample 33075. The range keeps clear of both.
  for (std::size_t i = 27000; i < 33000; ++i)
    restPeak = std::max(restPeak, std::fabs(once.samples[i]));
  EXPECT_LT(restPeak, 0.01f);
  EXPECT_NEAR(synth::midi(69), 440.0f, 1e-3);
  EXPECT_NEAR(synth::midi(81), 880.0f, 1e-2);
}

TEST(Synth, PresetsAreAudibleAndInRange) {
  struct Case {
    const char* name;
    AudioClip clip;
    float minLen, maxLen;
  };
  const Case cases[] = {
      {"click", synth::preset::click(), 0.01f, 0.1f},
      {"pop", synth::preset::pop(), 0.05f, 0.3f},
      {"chime", synth::preset::chime(), 0.3f, 1.5f},
      {"thud", synth::preset::thud(), 0.05f, 0.3f},
      {"splash", synth::preset::splash(), 0.3f, 1.2f},
      {"whoosh", synth::preset::whoosh(), 0.1f, 0.6f},
      {"coins", synth::preset::coins(), 0.1f, 0.6f},
      {"fanfare", synth::preset::fanfare(), 1.0f, 3.0f},
      {"buzz", synth::preset::buzz(), 0.3f, 1.0f},
      {"calm loop", synth::preset::calmLoop(), 19.0f, 21.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.clip.name, c.name);
    EXPECT_GE(c.clip.length(), c.minLen);
    EXPECT_LE(c.clip.length(), c.maxLen);
    EXPECT_GT(c.clip.peak(), 0.1f);
    EXPECT_LE(c.clip.peak(), 1.0f) << "no clipping";
  }
  // A harder hit is louder.
  EXPECT_GT(synth::preset::thud(1).rms(), synth::preset::thud(0.1f).rms());
}

TEST(ClipLibrary, GeneratesOnceAndTracksRevisions) {
  host::Engine engine;
  auto& lib = host::ClipLibrary::of(engine);
  // Presets by name out of the box.
  const AudioClip* chime = lib.find("chime");
  ASSERT_NE(chime, nullptr);
  EXPECT_EQ(chime->samples, synth::preset::chime().samples);
  EXPECT_EQ(lib.find("no such sound"), nullptr);
  int calls = 0;
  // The generator returns false for a name it cannot make, and fills `out` before returning true.
  lib.setGenerator([&](std::string_view name, AudioClip& out) {
    ++calls;
    if (name != "click") return false;
    out = synth::preset::click();
    return true;
  });
  const AudioClip* c = lib.find("click");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "click");
  EXPECT_EQ(lib.find("click"), c);
  EXPECT_EQ(lib.find("none"), nullptr);
  EXPECT_EQ(lib.find("none"), nullptr);
  // Four lookups of two names cost two calls: a refusal is remembered just like a made clip.
  EXPECT_EQ(calls, 2);
  const auto rev = lib.revision("click");
  AudioClip replacement = synth::preset::pop();
  replacement.name = "click";
  // Adding under a name already present replaces the clip and raises its revision, while a name
  // without a clip reports 0.
  lib.add(replacement);
  EXPECT_GT(lib.revision("click"), rev);
  EXPECT_EQ(lib.revision("none"), 0u);
  EXPECT_EQ(lib.names(), (std::vector<std::string>{"chime", "click"}));
  // Game names for generated sounds.
  EXPECT_TRUE(lib.alias("holein", "fanfare"));
  ASSERT_NE(lib.find("holein"), nullptr);
  // An alias is found under its own name and carries that name, with the samples of the clip it
  // stands for.
  EXPECT_EQ(lib.find("holein")->name, "holein");
  EXPECT_EQ(lib.find("holein")->samples, synth::preset::fanfare().samples);
  EXPECT_FALSE(lib.alias("ghost", "no such sound"));
  EXPECT_FALSE(lib.contains("ghost"));
}

// A preset made once is read back from the made-once cache by a later run, sample for sample;
// a damaged file is made again.
TEST(Synth, PresetsAreKeptForTheNextRun) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directory.
  const fs::path root =
      fs::temp_directory_path() / ("skyputt-sound-cache-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // byName() is not handed a cache and uses this shared one, so it must be opened first and closed
  // again before its directory is removed.
  host::RecipeCache& cache = host::RecipeCache::shared();
  ASSERT_TRUE(cache.open(root, "test-build"));
  for (const char* name : {"chime", "calm loop"}) {
    AudioClip made, read, remade;
    ASSERT_TRUE(synth::preset::byName(name, made));
    // Taken after the first byName(), so the counts that follow measure just the reads and stores
    // of this round.
    const std::uint64_t hits = cache.hits(), stores = cache.stores();
    ASSERT_TRUE(synth::preset::byName(name, read));
    EXPECT_EQ(cache.hits(), hits + 1) << name << " was made again";
    EXPECT_EQ(cache.stores(), stores) << name;
    EXPECT_EQ(read.name, made.name);
    EXPECT_EQ(read.sampleRate, made.sampleRate);
    EXPECT_EQ(read.samples, made.samples) << name;
    const fs::path file = cache.fileFor(std::string("sound\n") + name);
    // Cutting four bytes leaves a file that exists but is too short. The hit count must then stay
    // where it was and one more store must appear.
    fs::resize_file(file, fs::file_size(file) - 4);
    ASSERT_TRUE(synth::preset::byName(name, remade));
    EXPECT_EQ(cache.hits(), hits + 1) << name;
    EXPECT_EQ(cache.stores(), stores + 1) << name;
    EXPECT_EQ(remade.samples, made.samples) << name;
  }
  cache.close();
  fs::remove_all(root);
}

TEST(AudioClip, Pcm16ClipsAndRounds) {
  AudioClip c;
  c.samples = {0.0f, 1.0f, -1.0f, 2.0f, -3.0f, 0.5f};
  // The scale is 32767 both ways, so -1 gives -32767 and not -32768. Values beyond 1 are clamped
  // first, and 0.5 * 32767 = 16383.5 rounds up to 16384.
  EXPECT_EQ(c.toPcm16(), (std::vector<std::int16_t>{0, 32767, -32767, 32767, -32767, 16384}));
}

// The real output, on OpenAL Soft's silent null device (no sound card needed).
TEST(OpenALAudio, PlaysStopsAndMutesOnNullDevice) {
  // OpenAL Soft reads this variable when it starts up, so it has to be set before the output is
  // opened.
  setenv("ALSOFT_DRIVERS", "null", 1);
  host::Engine engine;
  auto& lib = host::ClipLibrary::of(engine);
  lib.add(synth::preset::click());
  AudioClip bgm = synth::preset::calmLoop();
  bgm.name = "bgm";
  lib.add(bgm);
  // The last argument limits the one-shot voices to two; the loop has a voice of its own. That is
  // why three clicks and a loop count as three playing.
  auto audio = host::OpenALAudio::open(lib, nullptr, 2);
  if (!audio) GTEST_SKIP() << "OpenAL Soft null device not available";
  audio->playLoop("bgm", 0.5f);
  EXPECT_EQ(audio->loopClip(), "bgm");
  audio->playOneShot("click", 1.0f);
  audio->playOneShot("click", 0.2f);
  audio->playOneShot("click", 0.2f);  // more than the two voices: the oldest is cut
  audio->playOneShot("missing", 1.0f);
  EXPECT_EQ(audio->playingCount(), 3) << "two one-shot voices and the loop";
  audio->playLoop("bgm", 0.8f);  // same clip: keeps playing
  EXPECT_EQ(audio->loopClip(), "bgm");
  audio->setMuted(true);
  EXPECT_TRUE(audio->muted());
  EXPECT_EQ(audio->playingCount(), 3) << "muting silences without stopping";
  audio->stop();
  EXPECT_EQ(audio->playingCount(), 0);
  EXPECT_EQ(audio->loopClip(), "");
  audio->playLoop("missing", 1.0f);
  EXPECT_EQ(audio->playingCount(), 0);
}

}  // namespace
