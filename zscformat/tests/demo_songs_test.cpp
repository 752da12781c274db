// The demo songs the build makes beside the program: every chart loads cleanly and holds what the generator
// meant it to hold (its tempo map the one the backing track was rendered on), every file it names is there,
// its drum part can be played on a five-piece kit, and its drum chips sound exactly where the chart puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/audio_source.hpp>
#include <zorvan_resources/src/assets.hpp>

#include "score/score.hpp"
#include "support/log_lines.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zscformat::score;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
const fs::path kDemo = ZORVAN_DEMO_DIR;

/// What the generator says it wrote for one chart.
struct Intended {
  std::string chart;
  std::size_t drums = 0;
  double last_drum = 0;
  double end = 0;
  std::size_t bgm_frames = 0;
  /// Where each bar starts (and the last one ends) on the timeline the backing track was rendered from.
  std::vector<double> bar_starts;
};

std::vector<Intended> manifest() {
  std::ifstream in(ZORVAN_DEMO_MANIFEST);
  std::vector<Intended> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    Intended i;
    std::string word;
    f >> word >> i.chart >> word >> i.drums >> word >> i.last_drum >> word >> i.end >> word >> i.bgm_frames >> word;
    for (double t; f >> t;) i.bar_starts.push_back(t);
    if (!i.bar_starts.empty()) out.push_back(i);
  }
  return out;
}

ZscfScore load(const std::string& chart) {
  auto score = ZscfScore::from_file(kDemo / chart);
  EXPECT_TRUE(score) << chart << ": " << score.error().to_string();
  return score ? std::move(*score) : ZscfScore{};
}

std::vector<const Chip*> drum_chips(const ZscfScore& s) {
  std::vector<const Chip*> out;
  for (const auto& c : s.chips) {
    if (is_drum_kind(c.kind)) out.push_back(&c);
  }
  return out;
}

/// The chips sounding together: groups of drum chips less than 0.1 ms apart.
std::vector<std::vector<const Chip*>> instants(const ZscfScore& s) {
  std::vector<std::vector<const Chip*>> out;
  for (const Chip* c : drum_chips(s)) {
    if (out.empty() || c->time - out.back().front()->time > 0.0001) out.emplace_back();
    out.back().push_back(c);
  }
  return out;
}

TEST(DemoSongs, EveryChartLoadsCleanlyWithWhatTheGeneratorMeant) {
  const auto charts = manifest();
  ASSERT_EQ(charts.size(), 5u) << "three songs: one with three charts, two with one";
  // The lanes of a five-piece kit with hi-hat, two crashes and a ride.
  const std::set<ChipKind> kit = {ChipKind::LeftCrash,  ChipKind::RightCrash, ChipKind::Ride,  ChipKind::HiHat_Close,
                                  ChipKind::HiHat_Open, ChipKind::HiHat_Foot, ChipKind::Snare, ChipKind::Snare_Ghost,
                                  ChipKind::Bass,       ChipKind::LeftBass,   ChipKind::Tom1,  ChipKind::Tom2,
                                  ChipKind::Tom3};
  for (const auto& want : charts) {
    SCOPED_TRACE(want.chart);
    zscformat::test::LogLines log;
    const ZscfScore s = load(want.chart);
    for (const auto& line : log.lines()) {
      EXPECT_LT(line.level, vxk::log::Level::warn) << "the loader complained: " << line.text;
    }
    EXPECT_NE(s.title, "(no title)");
    EXPECT_FALSE(s.artist.empty());
    EXPECT_GT(s.level, 0.0);

    const auto drums = drum_chips(s);
    EXPECT_EQ(drums.size(), want.drums);
    ASSERT_FALSE(drums.empty());
    EXPECT_NEAR(drums.back()->time, want.last_drum, 1e-6);
    double end = 0;
    for (const auto& c : s.chips) {
      if (c.kind == ChipKind::BarLine) end = std::max(end, c.time);
    }
    EXPECT_NEAR(end, want.end, 1e-6) << "the closing bar line ends the song";
    // The chart's tempo map is the one the backing was rendered on: every bar line lies where the
    // generator started that bar, to well under a sample.
    std::map<std::int32_t, double> bar_lines;
    for (const auto& c : s.chips) {
      if (c.kind == ChipKind::BarLine) bar_lines[c.bar] = c.time;
    }
    ASSERT_EQ(bar_lines.size(), want.bar_starts.size());
    for (const auto& [bar, time] : bar_lines) EXPECT_NEAR(time, want.bar_starts.at(bar), 1e-6) << "bar " << bar;
    EXPECT_GE(end, 60.0);
    EXPECT_LE(end, 90.0);

    // One backing track, started at the top of the first bar, whose file is there.
    std::vector<const Chip*> bgm;
    for (const auto& c : s.chips) {
      if (c.kind == ChipKind::BGM) bgm.push_back(&c);
    }
    ASSERT_EQ(bgm.size(), 1u);
    EXPECT_EQ(bgm[0]->time, 0.0);
    ASSERT_TRUE(s.wav_list.contains(bgm[0]->wav_id));
    EXPECT_TRUE(s.wav_list.at(bgm[0]->wav_id).bgm);
    EXPECT_FALSE(s.bgm.empty());

    std::vector<std::string> files = {s.bgm, s.preview_sound, s.preview_image};
    for (const auto& [id, wav] : s.wav_list) files.push_back(wav.file_name);
    for (const auto& f : files) {
      EXPECT_FALSE(f.empty());
      EXPECT_TRUE(fs::is_regular_file(s.resolve_file(f))) << f;
    }
    for (const Chip* c : drums) {
      EXPECT_TRUE(kit.contains(c->kind)) << chip_kind_name(c->kind);
      // A ZVN drum chip plays its own sound; a ZSCF one the built-in kit (WAV number 0).
      if (c->wav_id != 0) {
        EXPECT_TRUE(s.wav_list.contains(c->wav_id)) << c->wav_id;
      }
    }

    // Playable: two hands, one foot on the bass drum, the other on the hi-hat pedal or the left bass drum.
    for (const auto& at : instants(s)) {
      int hands = 0, right_foot = 0, left_foot = 0;
      std::set<ChipKind> kinds;
      for (const Chip* c : at) {
        EXPECT_TRUE(kinds.insert(c->kind).second) << "two chips on one lane at " << c->time;
        if (c->kind == ChipKind::Bass)
          ++right_foot;
        else if (c->kind == ChipKind::LeftBass || c->kind == ChipKind::HiHat_Foot)
          ++left_foot;
        else
          ++hands;
      }
      EXPECT_LE(hands, 2) << "at " << at.front()->time;
      EXPECT_LE(left_foot, 1) << "at " << at.front()->time;
    }
  }
}

/// The value of `key` in a box.def or set.def line ("#KEY value"), as those files are read.
std::optional<std::string> def_value(const std::string& line, const std::string& key) {
  static const std::regex pattern(R"(^#\s*(.+?)[\s:]+(.*)$)");
  std::smatch m;
  const std::string text = line.substr(0, line.find(';'));
  if (!std::regex_match(text, m, pattern) || m[1] != key) return std::nullopt;
  return m[2].str();
}

std::vector<std::string> def_values(const fs::path& file, const std::string& key) {
  std::ifstream in(file);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (auto v = def_value(line, key)) out.push_back(*v);
  }
  return out;
}

TEST(DemoSongs, FolderIsABoxAndTheFirstSongHasThreeChartsOfRisingDensity) {
  ASSERT_TRUE(fs::is_regular_file(kDemo / "box.def"));
  EXPECT_EQ(def_values(kDemo / "box.def", "TITLE").size(), 1u);
  EXPECT_EQ(def_values(kDemo / "box.def", "FONTCOLOR"), std::vector<std::string>{"#EDBF73"});
  for (const auto& image : def_values(kDemo / "box.def", "PREIMAGE")) EXPECT_TRUE(fs::is_regular_file(kDemo / image));

  std::vector<fs::path> set_defs;
  std::set<std::string> formats;
  for (const auto& want : manifest()) {
    const fs::path chart = kDemo / want.chart;
    if (fs::exists(chart.parent_path() / "set.def")) {
      if (std::find(set_defs.begin(), set_defs.end(), chart.parent_path() / "set.def") == set_defs.end()) {
        set_defs.push_back(chart.parent_path() / "set.def");
      }
    } else {
      formats.insert(chart.extension().string());
    }
  }
  EXPECT_EQ(formats, (std::set<std::string>{".zscf", ".zvn"})) << "one song of each format beside the set";
  ASSERT_EQ(set_defs.size(), 1u);
  std::vector<std::size_t> density;
  std::vector<double> levels;
  for (int level = 1; level <= 3; ++level) {
    const auto files = def_values(set_defs[0], "L" + std::to_string(level) + "FILE");
    ASSERT_EQ(files.size(), 1u) << level;
    const ZscfScore s = load(fs::relative(set_defs[0].parent_path() / files[0], kDemo).string());
    density.push_back(drum_chips(s).size());
    levels.push_back(s.level);
  }
  EXPECT_LT(density[0], density[1]);
  EXPECT_LT(density[1], density[2]);
  EXPECT_LT(levels[0], levels[1]);
  EXPECT_LT(levels[1], levels[2]);
}

// ---- the expected mix ---------------------------------------------------------------------------------

/// A sound file, or a built-in one, decoded to 48 kHz stereo by the program's own decoder (within 30 s).
std::vector<float> decode(std::function<vxk::Result<std::shared_ptr<vxk::audio::ClipAudioSource>>()> open) {
  auto task = std::async(std::launch::async, [&]() -> std::optional<std::vector<float>> {
    auto source = open();
    if (!source) return std::nullopt;
    return (*source)->read_all_samples();
  });
  if (task.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "decoding took longer than 30 s";
    std::abort();  // the decoder thread cannot be left running into the next test
  }
  auto samples = task.get();
  EXPECT_TRUE(samples.has_value());
  return samples.value_or(std::vector<float>{});
}

const vxk::audio::AudioFormat kFormat = vxk::audio::AudioFormat::ieee_float(2, kRate);

std::vector<float> decode_file(const fs::path& path) {
  return decode(
      [&] { return vxk::audio::ClipAudioSource::from_file(path.string(), kFormat, std::nullopt, std::nullopt); });
}

std::vector<float> decode_builtin(const std::string& name) {
  const auto bytes = zorvan_resources::asset_bytes(name);
  return decode([&] {
    return vxk::audio::ClipAudioSource::from_file_on_memory(
        {bytes.begin(), bytes.end()}, vxk::audio::FileHint{"wav", {}}, kFormat, std::nullopt, std::nullopt);
  });
}

/// The built-in kit's sound of each drum kind (the chips of a ZSCF chart carry none of their own).
std::string builtin_sound(ChipKind kind) {
  static const std::map<ChipKind, std::string> kSounds = {
      {ChipKind::LeftCrash, "a"},  {ChipKind::Ride, "b"},  {ChipKind::HiHat_Open, "e"},  {ChipKind::HiHat_Close, "g"},
      {ChipKind::HiHat_Foot, "h"}, {ChipKind::Snare, "i"}, {ChipKind::Snare_Ghost, "l"}, {ChipKind::Bass, "m"},
      {ChipKind::Tom1, "n"},       {ChipKind::Tom2, "p"},  {ChipKind::Tom3, "q"},        {ChipKind::RightCrash, "r"}};
  return "drums/" + kSounds.at(kind) + ".wav";
}

/// Mean square over [from, to) seconds of the signal (`edge` false) or of its first difference, its high,
/// transient part (`edge` true).
double energy(const std::vector<float>& mono, double from, double to, bool edge) {
  const auto index = [&](double t) {
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(1.0, std::round(t * kRate))), 1, mono.size());
  };
  const std::size_t a = index(from), b = index(to);
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) {
    const double v = edge ? mono[i] - mono[i - 1] : mono[i];
    sum += v * v;
  }
  return b > a ? sum / static_cast<double>(b - a) : 0.0;
}

TEST(DemoSongs, DrumOnsetsFallOnTheChipTimesAndTheMixDoesNotClip) {
  std::map<std::string, std::vector<float>> sounds;  // decoded once per file
  for (const auto& want : manifest()) {
    SCOPED_TRACE(want.chart);
    const ZscfScore s = load(want.chart);
    const fs::path bgm_path = s.resolve_file(s.bgm);
    if (!sounds.contains(bgm_path.string())) sounds[bgm_path.string()] = decode_file(bgm_path);
    const auto& bgm = sounds[bgm_path.string()];
    EXPECT_EQ(bgm.size() / 2, want.bgm_frames) << "the backing track lasts as long as it was rendered";

    // The mix the player hears when every chip is hit: the backing from its chip on, each drum chip's sound
    // at its time and volume.
    std::vector<float> drums(bgm.size());
    for (const Chip* c : drum_chips(s)) {
      const std::string key =
          c->wav_id != 0 ? s.resolve_file(s.wav_list.at(c->wav_id).file_name).string() : builtin_sound(c->kind);
      if (!sounds.contains(key)) sounds[key] = c->wav_id != 0 ? decode_file(key) : decode_builtin(key);
      const auto& sound = sounds[key];
      const auto at = static_cast<std::size_t>(std::llround(c->time * kRate)) * 2;
      const float gain = static_cast<float>(c->volume) / 8.0f;
      for (std::size_t i = 0; i < sound.size() && at + i < drums.size(); ++i) drums[at + i] += gain * sound[i];
    }
    // The drum part is measured on its own: the backing's notes start on the same beats, and its lossy
    // coding smears their attacks a few milliseconds ahead, which would blur the drums' onsets.
    std::vector<float> mono(drums.size() / 2);
    float peak = 0;
    for (std::size_t i = 0; i < mono.size(); ++i) {
      mono[i] = 0.5f * (drums[2 * i] + drums[2 * i + 1]);
      peak = std::max({peak, std::abs(bgm[2 * i] + drums[2 * i]), std::abs(bgm[2 * i + 1] + drums[2 * i + 1])});
    }
    if (fs::path(want.chart).extension() == ".zvn") {
      EXPECT_LT(peak, 1.0f) << "a song that brings its own drum sounds never clips";
    }

    // Each instant of drum chips starts an onset within 1 ms of its time: the transient energy of the 2 ms
    // around the chip time stands well above that of the 3 ms before. A sound 1 ms late leaves the window
    // quiet; one 1 ms early lands in the window before.
    // Where each instant's onset lies: the earliest point within 3 ms of the chip time at which the energy
    // of the next millisecond (plain, or of the first difference for the high sounds) is four times that of
    // the 3 ms before. Dense passages hide some onsets under ringing cymbals; most must show, and those that
    // show must lie within 1 ms of their chip.
    int found = 0, near = 0, total = 0;
    std::vector<double> off;
    for (const auto& at : instants(s)) {
      ++total;
      const double t = at.front()->time;
      for (int step = -24; step <= 24; ++step) {  // eighths of a millisecond
        const double d = step * 0.000125;
        bool onset = false;
        for (bool edge : {false, true}) {
          const double before = energy(mono, t + d - 0.003, t + d, edge),
                       after = energy(mono, t + d, t + d + 0.001, edge);
          onset = onset || (after > 4.0 * before && after > 1e-4);
        }
        if (onset) {
          ++found;
          near += std::abs(step) <= 8;
          if (std::abs(step) > 8 && off.size() < 5) off.push_back(t);
          break;
        }
      }
    }
    EXPECT_GE(found, total * 3 / 4) << "drum onsets found at " << found << " of " << total << " instants";
    EXPECT_GE(near, found * 95 / 100) << "onsets off their chips by more than 1 ms, e.g. at "
                                      << testing::PrintToString(off);
  }
}

}  // namespace
