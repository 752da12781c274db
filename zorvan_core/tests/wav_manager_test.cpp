/*
 * Checks the path of a chart's sounds from file to mixer: a request becomes a cache key, the file
 * becomes an in-memory or streamed clip, and a manager registers sources over that clip and plays,
 * seeks and stops them. The cache outlives the managers, so several tests send successive loads
 * through one cache and count log lines to tell a fresh decode from a cache hit. The plain tests
 * work on the cache alone, while the fixture's tests write short wave files into a folder per test
 * and play through the inherited output. One test replaces the global file limits and puts the
 * saved ones back before it goes on.
 */
#include "song_and_score/wav_manager.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <vxk/src/audio/resampler.hpp>
#include <vxk/src/core/outside_file.hpp>

#include "song_and_score/wav_cache.hpp"
#include "support/sound_output.hpp"
#include "support/wav_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zorvan_core::song_and_score;
using zorvan_core::test::LogCapture;
using zorvan_core::test::SoundOutputTest;
using zorvan_core::test::write_wav;

// Write time, time stretch and mix format keep their defaults here; a test that needs them sets
// them on the returned request.
WavCacheRequest request(std::string path, double pitch = 1.0, float pan = 0.0f, bool bgm = false) {
  WavCacheRequest r;
  r.path = vxk::MaskablePath(path);
  r.pitch = pitch;
  r.pan = pan;
  r.bgm = bgm;
  return r;
}

TEST(WavCacheKeys, KeyNamesPathPitchPanAndKind) {
  // Numbers appear in the key without trailing zeros: a pitch of 1.0 gives `pitch=1`, a pan of
  // 0.25 gives `pan=0.25`.
  EXPECT_EQ(WavCache::key_of(request("/s/a.wav", 1.0, 0.25f)), "path=/s/a.wav,pitch=1,pan=0.25,bgm=false");
  EXPECT_EQ(WavCache::key_of(request("/s/a.wav", 1.5, -1.0f, true)), "path=/s/a.wav,pitch=1.5,pan=-1,bgm=true");
  // The streamed and the in-memory clip of one file never share an entry.
  EXPECT_NE(WavCache::key_of(request("/s/a.wav", 1.0, 0.0f, true)), WavCache::key_of(request("/s/a.wav")));
  EXPECT_NE(WavCache::key_of(request("/s/a.wav", 1.0, 0.5f)), WavCache::key_of(request("/s/a.wav")));
}

TEST(WavCacheKeys, StaleWhenFileSpeedOrStretchChanged) {
  const auto base = request("/s/a.wav");
  auto touched = base;
  touched.last_write_time = 1;
  auto faster = base;
  faster.pitch = 1.25;
  // NaN compares unequal even to itself, so a request with this speed is stale against its own
  // copy and can never be taken for unchanged.
  auto nan_speed = base;
  nan_speed.pitch = std::numeric_limits<double>::quiet_NaN();
  auto stretched = base;
  stretched.time_stretch = true;
  // A different mix format alone does not make an entry stale, unlike a changed write time, speed
  // or stretch.
  auto other_format = base;
  other_format.mix_format = vxk::audio::AudioFormat::ieee_float(1, 22050);
  struct Case {
    // The members are references, so the requests compared are named locals that live through the
    // loop.
    const WavCacheRequest& cached;
    const WavCacheRequest& now;
    bool stale;
  };
  for (const auto& c :
       {Case{base, base, false}, Case{base, touched, true}, Case{base, faster, true}, Case{nan_speed, nan_speed, true},
        Case{base, stretched, true}, Case{base, other_format, false}}) {
    EXPECT_EQ(WavCache::is_stale(c.cached, c.now), c.stale);
  }
}

/// Every sample of the clip from its start.
std::vector<float> all_samples(vxk::audio::AudioClip& clip) {
  // The buffer holds interleaved samples, so its size is frames times channels: 3000 stereo frames
  // need 6000 floats. The clip must know its frame count, since the optional is dereferenced
  // unchecked.
  std::vector<float> out(static_cast<std::size_t>(*clip.frame_count()) * clip.format().channels);
  clip.seek(0);
  // An empty clip is not read at all. The count passed is in samples, not in frames.
  if (!out.empty()) clip.read(out, out.size());
  return out;
}

// A sound decoded into memory plays as its samples decoded to floats and converted to the mix format would:
// a 16-bit sound that needs no conversion to the bit, a converted one within half a 16-bit step (the bits
// the file has), and one whose conversion overshoots full scale unclipped. The sounds, longer and shorter,
// are decoded one after another through one decode buffer, as a loading thread does.
TEST(WavCacheSamples, InMemorySoundsKeepEveryBitTheFileHas) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const auto folder = fs::temp_directory_path() / ("zorvan-wav-bits-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::vector<float> scratch;
  struct Case {
    std::uint32_t file_rate;
    std::uint32_t mix_rate;
    float amplitude;
    bool square;
    float tolerance;
  };
  // A tolerance of 0 demands equal samples where no conversion takes place. Half a 16-bit step is
  // 0.5 / 32768, about 0.000015. The square wave runs at full amplitude because its edges make the
  // resampler overshoot, and its tolerance is far below half a step.
  for (const auto& c : {Case{48000, 48000, 0.7f, false, 0.0f}, Case{44100, 48000, 0.7f, false, 0.5f / 32768.0f},
                        Case{22050, 48000, 0.3f, false, 0.5f / 32768.0f}, Case{44100, 48000, 1.0f, true, 1e-6f}}) {
    SCOPED_TRACE(testing::Message() << c.file_rate << " Hz to " << c.mix_rate << " Hz, square " << c.square);
    // 3000 stereo frames, interleaved: even indices are the left channel, odd ones the right, and
    // `i / 2` below is the frame number.
    std::vector<float> written(2 * 3000);
    for (std::size_t i = 0; i < written.size(); ++i) {
      const double t = static_cast<double>(i / 2) / c.file_rate;
      // The channels carry different tones, 997 and 3001 Hz, so swapped or mixed channels would
      // show up as a large difference.
      const double tone = std::sin(2.0 * 3.14159265358979 * (i % 2 == 0 ? 997.0 : 3001.0) * t);
      written[i] = c.amplitude * static_cast<float>(c.square ? (tone >= 0.0 ? 1.0 : -1.0) : tone);
    }
    // Two cases share the rate 44100, so the square one gets `sq` in its name: `tone44100.wav` and
    // `tone44100sq.wav`.
    const auto path = folder / ("tone" + std::to_string(c.file_rate) + (c.square ? "sq" : "") + ".wav");
    zorvan_core::test::write_wav_samples(path, written, 2, c.file_rate);

    // What the file decodes to, converted in one go.
    std::vector<float> expected;
    // Scaling up uses 32767 and scaling down 32768, so full scale does not come back as 1.0: 1.0
    // becomes 32767 and then 32767 / 32768, about 0.99997. An amplitude of 0.7 becomes 22937 and
    // then about 0.69998.
    for (const auto v : written) expected.push_back(static_cast<float>(std::lround(v * 32767.0f)) / 32768.0f);
    if (c.file_rate != c.mix_rate) {
      auto resampler = vxk::audio::Resampler::create(vxk::audio::AudioFormat::ieee_float(2, c.file_rate),
                                                     vxk::audio::AudioFormat::ieee_float(2, c.mix_rate), std::nullopt);
      ASSERT_TRUE(resampler.has_value());
      auto converted = (*resampler)->process(expected);
      // The resampler still holds frames back after its input ends. Without the drained tail the
      // expected sound would be shorter than the clip and the size check below would fail.
      auto tail = (*resampler)->drain();
      ASSERT_TRUE(converted.has_value() && tail.has_value());
      converted->insert(converted->end(), tail->begin(), tail->end());
      expected = std::move(*converted);
    }

    auto r = request(path.string());
    r.mix_format = vxk::audio::AudioFormat::ieee_float(2, c.mix_rate);
    auto clip = WavCache::load_clip(r, scratch);
    ASSERT_TRUE(clip.has_value());
    const auto got = all_samples(**clip);
    ASSERT_EQ(got.size(), expected.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
    EXPECT_LE(worst, c.tolerance);
    if (c.square) {
      // The samples going into the resampler stay below 1.0 in magnitude, so a peak above 1.0 can
      // only come from its overshoot, and finding one shows that the clip kept it.
      EXPECT_GT(*std::max_element(got.begin(), got.end()), 1.0f);
    }
  }
  // The overload with an error code does not throw, so a failed cleanup cannot fail the test.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Adds a folder for each test and short builders for files and load entries. Because the folder is
// named after the test, equal file names such as `a.wav` in different tests are different files.
class WavManagerTest : public SoundOutputTest {
 protected:
  void SetUp() override {
    dir_ = folder_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }
  vxk::MaskablePath wav(const std::string& name, double seconds = 0.2) {
    const auto p = dir_ / name;
    // An existing file is kept, whatever length is asked for. A second call with the same name and
    // another duration returns the path of the first sound, so each length needs its own name.
    if (!fs::exists(p)) write_wav(p, seconds);
    return vxk::MaskablePath(p.string());
  }
  // The defaults describe a plain drum sound: one voice, not music, centred, normal speed. The
  // arguments are positional, so a pan as in `entry(4, a, false, false, 0.5f)` needs both flags
  // spelled out before it.
  static WavLoadEntry entry(std::uint32_t id, vxk::MaskablePath path, bool polyphonic = false, bool bgm = false,
                            float pan = 0.0f, double pitch = 1.0) {
    return WavLoadEntry{id, std::move(path), polyphonic, bgm, pan, pitch, false};
  }
  fs::path dir_;
};

TEST_F(WavManagerTest, ChartSoundsShareOneClipPerFile) {
  LogCapture log;
  vxk::RwLockEx<WavCache> cache;
  WavManager manager(audio_);
  const auto a = wav("a.wav");
  const auto b = wav("b.wav");
  // Entries 1 and 2 differ only in polyphony, which is no part of the cache key, so they share a
  // clip. Entry 4 names the same file with another pan and needs a clip of its own.
  const std::vector<WavLoadEntry> entries = {entry(1, a, true), entry(2, a), entry(3, b),
                                             entry(4, a, false, false, 0.5f)};
  manager.load_chart_sounds(cache, entries);
  ASSERT_EQ(manager.sounds().size(), 4u);
  // A polyphonic sound gets four sources so that its hits can overlap; any other gets one. All
  // four play the same clip.
  EXPECT_EQ(manager.sounds().at(1).sources.size(), 4u);
  EXPECT_EQ(manager.sounds().at(2).sources.size(), 1u);
  EXPECT_EQ(cache.read()->size(), 3u);  // a, b, and a with another pan
  // The first text is logged for a newly made clip, the second for one taken from the cache. Four
  // entries give 3 + 1.
  EXPECT_EQ(log.count("新規生成"), 3u);
  EXPECT_EQ(log.count("キャッシュから取得"), 1u);

  // The clip of `a` stays in the cache: the next chart naming it plays the same one, decoding nothing.
  WavManager next(audio_);
  next.load_chart_sounds(cache, std::vector{entry(5, a)});
  EXPECT_EQ(log.count("新規生成"), 3u);
  // The log goes on counting across both managers: one hit from the first load and one from this.
  EXPECT_EQ(log.count("キャッシュから取得"), 2u);
  EXPECT_EQ(cache.read()->size(), 3u);
}

TEST_F(WavManagerTest, BackgroundMusicIsStreamedAtThePlaySpeed) {
  LogCapture log;
  vxk::RwLockEx<WavCache> cache;
  WavManager manager(audio_);
  const auto music = wav("bgm.wav", 1.0);
  const std::vector<WavLoadEntry> entries = {entry(1, music, false, true, 0.0f, 1.5), entry(2, music)};
  manager.load_chart_sounds(cache, entries);
  ASSERT_EQ(manager.sounds().size(), 2u);
  EXPECT_TRUE(manager.sounds().at(1).bgm);
  EXPECT_EQ(cache.read()->size(), 2u);  // the same file as music and as a sound: two clips of their own kinds
  const auto& bgm_source = manager.sounds().at(1).sources.at(0);
  const auto& sound_source = manager.sounds().at(2).sources.at(0);
  // Either kind of music source passes here; the lengths checked below are what prove that the
  // speed was applied to the music and not to the drum sound.
  EXPECT_TRUE(bgm_source->is_streaming() || bgm_source->duration() < sound_source->duration());
  // 1.5 times as fast: two thirds of the length.
  EXPECT_NEAR(bgm_source->duration().as_secs_f64(), 1.0 / 1.5, 0.01);
  EXPECT_NEAR(sound_source->duration().as_secs_f64(), 1.0, 0.01);
}

TEST_F(WavManagerTest, MissingAndBrokenFilesAreLoggedAndSkipped) {
  LogCapture log;
  vxk::RwLockEx<WavCache> cache;
  WavManager manager(audio_);
  const auto good = wav("good.wav");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load reads it.
  std::ofstream(dir_ / "broken.wav", std::ios::binary) << "RIFF not really a wave file";
  const vxk::MaskablePath broken((dir_ / "broken.wav").string());
  const vxk::MaskablePath missing((dir_ / "missing.wav").string());
  // The broken file is named once as a drum sound and once as music because the two kinds are
  // opened by different code and log different failures.
  const std::vector<WavLoadEntry> entries = {entry(1, missing), entry(2, broken), entry(3, good),
                                             entry(4, broken, false, true)};
  manager.load_chart_sounds(cache, entries);
  EXPECT_EQ(manager.sounds().size(), 1u);
  EXPECT_TRUE(manager.sounds().contains(3));
  EXPECT_TRUE(log.contains("stat: No such file or directory [" + missing.masked() + "]"));
  EXPECT_TRUE(log.contains("ClipAudioSource::from_file に失敗しました。"));
  EXPECT_TRUE(log.contains("FileAudioClip::new に失敗しました。"));
  // Both entries naming the broken file end in this common message, after the one particular to
  // their kind.
  EXPECT_EQ(log.count("サウンドの取得または生成に失敗しました。[" + broken.masked() + "]"), 2u);
  EXPECT_EQ(cache.read()->size(), 1u);   // a failed creation leaves no entry
  manager.play(1, false, 0, 1.0f, 0.0);  // never registered: nothing happens
  manager.play(2, false, 0, 1.0f, 0.0);
}

TEST_F(WavManagerTest, CacheKeepsTheLastChartForOneMoreLoad) {
  LogCapture log;
  vxk::RwLockEx<WavCache> cache;
  const auto a = wav("a.wav");
  const auto b = wav("b.wav");
  const auto load = [&](const vxk::MaskablePath& p) {
    // The release comes before the load and the manager dies with the call, so between two loads
    // only the cache still holds the clip. This order is what makes a clip survive one load that
    // does not need it to be dropped at the next.
    cache.write()->release_unused();
    WavManager manager(audio_);
    const std::vector<WavLoadEntry> entries = {entry(1, p)};
    manager.load_chart_sounds(cache, entries);
  };
  load(a);
  load(a);
  EXPECT_EQ(log.count("新規生成"), 1u);
  EXPECT_EQ(log.count("キャッシュから取得"), 1u);
  // While b loads, a is still in the cache but goes unused. The release at the start of the
  // following load then drops it, so a is made anew: clips made are a, b and a again, three in
  // all.
  load(b);
  load(a);  // b's load aged it out: decoded again
  EXPECT_EQ(log.count("新規生成"), 3u);
  load(a);
  EXPECT_EQ(log.count("新規生成"), 3u);

  // A touched file is decoded again.
  fs::last_write_time(a.unmasked(), fs::last_write_time(a.unmasked()) + std::chrono::seconds(5));
  load(a);
  EXPECT_EQ(log.count("新規生成"), 4u);
  // Two releases in a row empty the cache.
  cache.write()->release_unused();
  // The first release spares what the last load used; the second finds it unused since and drops
  // it.
  cache.write()->release_unused();
  EXPECT_EQ(cache.read()->size(), 0u);
}

// A load releases once, twice (emptying the cache) when its play speed differs from the last load's; each cache
// keeps its own last speed, 1.0 before its first load.
TEST(WavCacheReleases, LoadReleasesTwiceOnlyWhenTheSpeedChanged) {
  LogCapture log;
  // The cache never holds a clip in this test, so the line counted here is logged for each release
  // even when there is nothing to free.
  constexpr std::string_view kReleased = "個を解放しました。";
  WavCache cache;
  struct Case {
    double speed;
    std::size_t releases;
  };
  // A running total, since the log is never cleared: after the five loads it stands at 1 + 1 + 2 +
  // 1 + 2 = 7.
  std::size_t expected = 0;
  for (const auto& c : {Case{1.0, 1}, Case{1.0, 1}, Case{1.5, 2}, Case{1.5, 1}, Case{1.0, 2}}) {
    cache.release_for_load(c.speed);
    expected += c.releases;
    EXPECT_EQ(log.count(kReleased), expected) << "a load at " << c.speed;
  }
  WavCache other;
  other.release_for_load(1.0);
  EXPECT_EQ(log.count(kReleased), expected + 1) << "a new cache starts at 1.0";
  cache.release_all();
  // `expected` is still 7 here: the other cache added one line and `release_all` adds two, which
  // makes 10.
  EXPECT_EQ(log.count(kReleased), expected + 3);
}

TEST_F(WavManagerTest, PlaysRoundRobinWithMuteGroups) {
  vxk::RwLockEx<WavCache> cache;
  WavManager manager(audio_);
  // Three seconds is long enough that no source should run out and leave the mixer by itself
  // before the checks are done.
  const auto long_sound = wav("long.wav", 3.0);
  const std::vector<WavLoadEntry> entries = {entry(1, long_sound, true), entry(2, long_sound),
                                             entry(3, long_sound, false, true)};
  manager.load_chart_sounds(cache, entries);
  ASSERT_EQ(manager.sounds().size(), 3u);

  const auto& poly = manager.sounds().at(1);
  std::vector<std::int64_t> used;
  for (int i = 0; i < 5; ++i) {
    manager.play(1, false, 0, 1.0f, 0.0);
    used.push_back(poly.last_played);
  }
  // Five plays over four sources wrap around: the fifth takes slot 0 again.
  EXPECT_EQ(used, (std::vector<std::int64_t>{0, 1, 2, 3, 0}));
  for (const auto& s : poly.sources) EXPECT_TRUE(in_mixer(s->id()));

  // Group 3 with mute: every sound last played in group 3 stops, the requested one included.
  manager.play(2, false, 3, 2.0f, 0.0);
  // Gains are limited to 0 through 1: 2.0 is played as 1.0, and -1.0 below as 0.0.
  EXPECT_EQ(manager.sounds().at(2).sources[0]->gain(), 1.0f);
  manager.play(1, false, 3, -1.0f, 0.0);
  // The round robin ended on slot 0, so this play takes slot 1.
  EXPECT_EQ(poly.sources[1]->gain(), 0.0f);
  manager.play(2, true, 3, 0.5f, 0.0);
  // Slot 0 was started under group 0 and stops all the same: the group belongs to the sound as a
  // whole, and its latest play put it into group 3.
  EXPECT_FALSE(in_mixer(poly.sources[0]->id()));
  EXPECT_TRUE(in_mixer(manager.sounds().at(2).sources[0]->id()));  // restarted after the stop
  EXPECT_EQ(manager.sounds().at(1).mute_group, 3);

  // Drum sounds off: only background music sounds.
  manager.stop_all();
  manager.play_drum_sounds = false;
  manager.play(2, false, 0, 1.0f, 0.0);
  manager.play(3, false, 0, 1.0f, 0.0);
  EXPECT_FALSE(in_mixer(manager.sounds().at(2).sources[0]->id()));
  EXPECT_TRUE(in_mixer(manager.sounds().at(3).sources[0]->id()));
  manager.stop_all();
  EXPECT_FALSE(in_mixer(manager.sounds().at(3).sources[0]->id()));
}

TEST_F(WavManagerTest, SeekMovesOnlyPlayedMusicWithinItsLength) {
  vxk::RwLockEx<WavCache> cache;
  WavManager manager(audio_);
  const auto music = wav("music.wav", 2.0);
  const std::vector<WavLoadEntry> entries = {entry(1, music, false, true), entry(2, music)};
  manager.load_chart_sounds(cache, entries);
  const auto& bgm = manager.sounds().at(1).sources.at(0);
  const auto& drum = manager.sounds().at(2).sources.at(0);
  manager.seek_playing_by(1.0);  // never played: untouched
  EXPECT_EQ(bgm->position(), 0u);

  manager.play(1, false, 0, 1.0f, 0.5);
  manager.play(2, false, 0, 1.0f, 0.0);
  // Pausing keeps the playback from moving the position between the reading and the seek, which
  // would blur the comparison.
  manager.pause_all();
  // Positions count frames, so dividing by the sample rate gives seconds.
  const double rate = bgm->format().samples_per_sec;
  const double before = static_cast<double>(bgm->position()) / rate;
  manager.seek_playing_by(0.25);
  EXPECT_NEAR(static_cast<double>(bgm->position()) / rate, before + 0.25, 0.05);
  // A seek beyond either end stops there: +100 s lands at the 2 s end and -100 s at 0.
  manager.seek_playing_by(100.0);
  EXPECT_NEAR(static_cast<double>(bgm->position()) / rate, bgm->duration().as_secs_f64(), 0.01);
  manager.seek_playing_by(-100.0);
  EXPECT_EQ(bgm->position(), 0u);
  // The drum sound has been played too, so it is being no music that keeps it in place.
  const auto drum_position = drum->position();
  manager.seek_playing_by(1.0);
  EXPECT_EQ(drum->position(), drum_position);
  manager.stop_all();
}

TEST_F(WavManagerTest, RegisteringAgainReplacesTheEntry) {
  vxk::RwLockEx<WavCache> cache;
  WavManager manager(audio_);
  const auto a = wav("a.wav", 2.0);
  manager.load_chart_sounds(cache, std::vector{entry(7, a)});
  manager.play(7, false, 0, 1.0f, 0.0);
  // The id is taken before the second load, because that load replaces the entry and its sources.
  const auto old_id = manager.sounds().at(7).sources.at(0)->id();
  manager.load_chart_sounds(cache, std::vector{entry(7, a, true)});
  EXPECT_EQ(manager.sounds().at(7).sources.size(), 4u);
  // -1 means that no source of the new entry has been played yet.
  EXPECT_EQ(manager.sounds().at(7).last_played, -1);
  EXPECT_TRUE(in_mixer(old_id));  // the old source rings on
  // The manager no longer knows the old source, so its own `stop_all` could not end it; the test
  // stops it by id.
  static_cast<void>(audio_->stop_source(old_id));
}

TEST_F(WavManagerTest, RefusedFilesAreNamedAndACancelStopsBetweenFiles) {
  // The limits are global to the process, so the old ones are saved here and set again before the
  // second half.
  const auto saved = vxk::outside_file_limits();
  vxk::OutsideFileLimits limits;
  limits.sound = 128 * 1024;
  limits.sound_seconds = 0.5;
  vxk::set_outside_file_limits(limits);
  LogCapture log;
  vxk::RwLockEx<WavCache> cache;
  // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a loader that
  // simply opened the path would hang.
  const auto fifo = dir_ / "fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto big = wav("big.wav", 3.0);        // beyond the byte cap
  const auto long_one = wav("long.wav", 0.6);  // within it, but longer than the decoded cap
  const auto fine = wav("fine.wav", 0.2);
  {
    WavManager manager(audio_);
    const std::vector<WavLoadEntry> entries = {entry(1, vxk::MaskablePath(fifo.string())), entry(2, big),
                                               entry(3, long_one), entry(4, fine),
                                               entry(5, vxk::MaskablePath(fifo.string()), false, true)};
    manager.load_chart_sounds(cache, entries);
    EXPECT_EQ(manager.sounds().size(), 1u);
    EXPECT_TRUE(manager.sounds().contains(4));
  }
  EXPECT_TRUE(log.contains("通常のファイルではありません。 [" + fifo.string() + "]"));
  EXPECT_TRUE(log.contains("ファイルが大きすぎます。"));
  EXPECT_TRUE(log.contains("0.5 秒より長いサウンドです。[" + long_one.masked() + "]"));
  vxk::set_outside_file_limits(saved);

  // A cancel heard while the files decode: no file is taken after it, and what was ready is registered.
  std::vector<WavLoadEntry> many;
  for (std::uint32_t i = 0; i < 64; ++i) many.push_back(entry(i + 1, wav("many" + std::to_string(i) + ".wav", 0.3)));
  std::atomic<int> asked{0};
  WavManager manager(audio_);
  // `fetch_add` returns the value before the addition, so the first 70 questions get false and the
  // 71st true. Asked just once per file, 64 files would never reach that, so the check below also
  // needs the loader to ask more often. The counter is atomic so that it may be asked from several
  // threads.
  manager.load_chart_sounds(cache, many, [&] { return asked.fetch_add(1) >= 70; });
  EXPECT_LT(manager.sounds().size(), many.size());
  for (const auto& [id, sound] : manager.sounds()) EXPECT_FALSE(sound.sources.empty()) << id;
}

}  // namespace
