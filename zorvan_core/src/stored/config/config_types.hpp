#pragma once
// The parts of the configuration record that every file version (16, 17, 18) shares: the enumerations,
// stored by variant name, and the sub-records `AudioOutput` (with `WASAPIParams` and `ASIOParams`) and
// `ViewerMode`, the judgement windows `MaxRange`, and the in-memory play mode and auto-play kinds.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <vxk/src/core/error.hpp>
#include <zorvan_core/src/play_kinds.hpp>
#include <zorvan_core/src/stored/yaml/record.hpp>

namespace zorvan_core::stored::config {

enum class Gamersレーンレイアウト種別 : std::uint8_t { TypeA = 0, TypeB = 1, TypeC = 2, TypeD = 3 };
enum class ComboPositionType : std::uint8_t { OnExciteGauge = 0, RightOfLane = 1, LeftOfLane = 2, OnLane = 3 };
enum class BackgroundMovieType : std::uint8_t { Off = 0, Full = 1, Center = 2 };
enum class BackgroundMovieFillType : std::uint8_t { Stretch = 0, KeepAspectRatio = 1 };
enum class TimerType : std::uint8_t { Audio = 0, System = 1 };
/// The play clock `type` chooses: `system` for System, `audio` for Audio. The one place the choice is made;
/// shared and weak handles alike.
template <class Timer>
const Timer& chosen_timer(TimerType type, const Timer& system, const Timer& audio) {
  return type == TimerType::System ? system : audio;
}
/// `Quater` (quarter notes) is the stored spelling.
enum class MetronomeType : std::uint8_t { Off = 0, Quater = 1, Eighth = 2 };

// Variant names in declaration order: the files store each value by its name.
inline constexpr std::array<std::string_view, 4> kGamersLaneLayoutNames = {"TypeA", "TypeB", "TypeC", "TypeD"};
inline constexpr std::array<std::string_view, 4> kComboPositionNames = {"OnExciteGauge", "RightOfLane", "LeftOfLane",
                                                                        "OnLane"};
inline constexpr std::array<std::string_view, 3> kBackgroundMovieNames = {"Off", "Full", "Center"};
inline constexpr std::array<std::string_view, 2> kBackgroundMovieFillNames = {"Stretch", "KeepAspectRatio"};
inline constexpr std::array<std::string_view, 2> kTimerTypeNames = {"Audio", "System"};
inline constexpr std::array<std::string_view, 3> kMetronomeNames = {"Off", "Quater", "Eighth"};

constexpr std::span<const std::string_view> variant_names(Gamersレーンレイアウト種別) { return kGamersLaneLayoutNames; }
constexpr std::span<const std::string_view> variant_names(ComboPositionType) { return kComboPositionNames; }
constexpr std::span<const std::string_view> variant_names(BackgroundMovieType) { return kBackgroundMovieNames; }
constexpr std::span<const std::string_view> variant_names(BackgroundMovieFillType) { return kBackgroundMovieFillNames; }
constexpr std::span<const std::string_view> variant_names(TimerType) { return kTimerTypeNames; }
constexpr std::span<const std::string_view> variant_names(MetronomeType) { return kMetronomeNames; }

/// The play mode chosen on the mode-select screen; the key of the attribute maps.
enum class PlayMode : std::uint8_t { Drummers = 0, Gamers = 1 };

/// The lane kinds of `Config::AutoPlay`. `Unknown` and `AlwaysOn` are always played automatically.
enum class AutoPlay種別 : std::uint8_t {
  Unknown = 0,
  LeftCrash = 1,
  HiHat = 2,
  LeftFoot = 3,
  Snare = 4,
  Bass = 5,
  Tom1 = 6,
  Tom2 = 7,
  Tom3 = 8,
  RightCrash = 9,
  AlwaysOn = 10,
};

/// The judgement windows in seconds: the largest timing deviation that still earns each judgement.
/// Any subset of the five kinds.
using MaxRangeMap = std::map<判定種別, double>;

struct WASAPIParams {
  std::uint32_t BufferDuration = 10;
  std::uint32_t SampleRate = 44100;
  std::uint32_t Channels = 2;
  std::uint32_t BitsPerSample = 16;

  /// The sub-record node ("struct WASAPIParams").
  static vxk::Result<WASAPIParams> read(yaml::Reader& reader);
  void serialize(yaml::Writer& writer) const;
  friend bool operator==(const WASAPIParams&, const WASAPIParams&) = default;
};

struct ASIOParams {
  std::uint32_t SampleRate = 44100;
  std::uint32_t BufferSize = 512;
  std::uint32_t ThreadMax = 0;

  static vxk::Result<ASIOParams> read(yaml::Reader& reader);
  void serialize(yaml::Writer& writer) const;
  friend bool operator==(const ASIOParams&, const ASIOParams&) = default;
};

/// Two unsigned numbers in file order: x, y or width, height.
using WindowPair = std::pair<std::uint32_t, std::uint32_t>;

struct ViewerMode {
  WindowPair WindowLocation{100, 100};
  WindowPair WindowSize{640, 360};

  static vxk::Result<ViewerMode> read(yaml::Reader& reader);
  void serialize(yaml::Writer& writer) const;
  friend bool operator==(const ViewerMode&, const ViewerMode&) = default;
};

struct AudioOutput {
  double MasterVolume = 0.5;
  std::uint32_t TotalLatency = 10;
  std::string AudioDeviceID = "AudioGraph: default";
  config::WASAPIParams WASAPIParams;
  config::ASIOParams ASIOParams;

  static vxk::Result<AudioOutput> read(yaml::Reader& reader);
  void serialize(yaml::Writer& writer) const;
  friend bool operator==(const AudioOutput&, const AudioOutput&) = default;
};

/// `WindowLocation` / `WindowSize`: a sequence of exactly two unsigned numbers.
vxk::Result<WindowPair> read_window_pair(yaml::Reader& reader);

/// `MaxRange`: a mapping from `判定種別` names to reals; an empty value is an empty map, a kind given again
/// replaces the earlier window.
vxk::Result<MaxRangeMap> read_max_range(yaml::Reader& reader);

/// Codecs of the values that are neither records nor basic kinds.
struct WindowPairCodec {
  static vxk::Result<void> read(yaml::Reader& r, WindowPair& out);
  static void write(yaml::Writer& w, const WindowPair& value);
};
struct MaxRangeCodec {
  static vxk::Result<void> read(yaml::Reader& r, MaxRangeMap& out);
  static void write(yaml::Writer& w, const MaxRangeMap& value);
};

/// The default judgement windows: Perfect 0.0498, Great 0.083, Good 0.0996, Ok 0.1328 (no Miss).
MaxRangeMap default_max_range();

}  // namespace zorvan_core::stored::config
