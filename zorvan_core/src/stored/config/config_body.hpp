#pragma once
// What the configuration records of versions 16, 17 and 18 have in common: every member but
// `BackgroundMovieFill` (17 and 18) and `ComboPosition` (18), the members the file does not store, the
// derived play tables, and the operations that are the same in every version (validation, normalisation,
// the auto-play map, load and save, the key list of the file).
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/input/drums_input_type.hpp>
#include <zorvan_core/src/stored/config/config_types.hpp>
#include <zorvan_core/src/stored/config/play_tables.hpp>
#include <zorvan_core/src/stored/yaml/record.hpp>
#include <zorvan_core/src/stored/yaml/stored_file.hpp>

namespace zorvan_core::stored::config {

/// Which lanes are played automatically, by lane kind; after normalisation it holds all eleven kinds.
using AutoPlayMap = std::unordered_map<AutoPlay種別, bool>;

struct ConfigBody : PlayTables {
  // --- stored in the file (in file order, less the version-specific keys) ---
  std::uint32_t Version = 0;
  std::vector<std::string> SongPath;
  std::string PlayerName = "(no name)";
  bool Fullscreen = false;
  bool ShowSystemInfo = false;
  bool UseWaitableSwapchain = true;
  std::uint32_t MaximumFrameLatency = 1;
  bool SaveBestRecord = true;
  Gamersレーンレイアウト種別 GamersLaneLayout = Gamersレーンレイアウト種別::TypeA;
  bool AutoPlay_LeftCrash = false;
  bool AutoPlay_HiHat = false;
  bool AutoPlay_LeftFoot = false;
  bool AutoPlay_Snare = false;
  bool AutoPlay_Bass = false;
  bool AutoPlay_Tom1 = false;
  bool AutoPlay_Tom2 = false;
  bool AutoPlay_Tom3 = false;
  bool AutoPlay_RightCrash = false;
  BackgroundMovieType BackgroundMovie = BackgroundMovieType::Full;
  bool ShowMovieWindow = true;
  bool ShowFastSlow = false;
  bool ShowPartLine = true;
  bool ShowTargetLine = true;
  bool ShowScoreWall = true;
  bool NoteSizeByVolume = true;
  bool ShowBassMarker = false;
  bool ShowNextFoot = false;
  bool ShowLane = true;
  bool ShowLanePattern = true;
  bool ShowFrame = true;
  bool CymbalFree = true;
  bool RideLeft = false;
  bool ChinaLeft = false;
  bool SplashLeft = true;
  /// Percent, 0 to 100.
  std::uint32_t LaneOpacity = 60;
  double ScrollSpeed = 1.0;
  config::TimerType TimerType = config::TimerType::Audio;
  bool HHFootCrosstalkCancel = false;
  bool EnableFillInEffect = true;
  bool HighlightingMiss = false;
  bool JudgeOkAsMiss = false;
  MaxRangeMap MaxRange = default_max_range();
  MetronomeType Metronome = MetronomeType::Off;
  config::ViewerMode ViewerMode;
  config::AudioOutput AudioOutput;

  // --- only in memory (the values a record read from the file starts with) ---
  double PlaySpeed = 1.0;
  config::PlayMode PlayMode = config::PlayMode::Drummers;
  bool DrumSound = false;
  bool Scoring = false;
  bool TimeStretch = false;
  AutoPlayMap AutoPlay;

  /// The longest `PlayerName` kept, in characters: a name is shown on one line of the play and result screens,
  /// and a longer one (a damaged file) would be kept and written back whole.
  static constexpr std::size_t kMaxPlayerNameCharacters = 64;

  /// Logs and corrects every out-of-range value (the messages name their key); a value that is not a
  /// finite number, or a negative zero, never passes. Each correction is also added to `repairs` (when
  /// given) as "<key>: <value> → <corrected value>".
  void validate_values(std::string_view log_target, std::vector<std::string>* repairs = nullptr);
  /// Validates, rebuilds `AutoPlay` from the nine flags and the derived tables, and gives an empty
  /// `SongPath` the one folder "$(Exe)".
  void normalize_values(std::string_view log_target, std::vector<std::string>* repairs = nullptr);
  /// Copies the `AutoPlay` entries LeftCrash to RightCrash into the nine flags, as a save does.
  void copy_auto_play_to_flags();
  /// True when every lane is played automatically (an empty map gives true).
  bool is_all_auto_play() const;
  /// The `AutoPlay` entry of a lane kind; a kind missing from the map stops the program.
  bool auto_play(AutoPlay種別 kind) const;

  /// The placement of a chip kind by `RideLeft`, `ChinaLeft` and `SplashLeft`.
  ChipPlacement chip_placement_value(std::uint32_t chip_kind) const noexcept;
  /// A chip's display attributes in the record's play mode; null for a kind without a row.
  const InputDisplayAttribute* input_display_attribute_of(std::uint32_t chip_kind) const;
  /// A chip's hit attributes in the record's play mode; null for a kind without a row.
  const HitAttribute* hit_attribute_of(std::uint32_t chip_kind) const;
  /// The chips a drum input may hit under the record's play mode and `CymbalFree`; empty without a row.
  std::span<const ChipKey> hit_targets_of(DrumsInputType type) const;
  /// The display lane a drum input lights; `Unknown` when the lane map has no such key (`Find`).
  表示レーン種別 display_lane_of_input(DrumsInputType type) const;
};

/// The keys of the file of the record type C in file order: the 45 common ones, with `BackgroundMovieFill`
/// and `ComboPosition` where C has them.
template <class C>
constexpr auto config_fields() {
  constexpr bool has_fill = requires { &C::BackgroundMovieFill; };
  constexpr bool has_combo = requires { &C::ComboPosition; };
  std::array<yaml::Field<C>, 45 + (has_fill ? 1 : 0) + (has_combo ? 1 : 0)> out{};
  std::size_t i = 0;
  using yaml::field;
  // The version decides how the rest is read: a file whose version does not read is not repaired.
  out[i++] = yaml::strict_field<C, &C::Version>("Version");
  out[i++] = field<C, &C::SongPath>("SongPath");
  out[i++] = field<C, &C::PlayerName>("PlayerName");
  out[i++] = field<C, &C::Fullscreen>("Fullscreen");
  out[i++] = field<C, &C::ShowSystemInfo>("ShowSystemInfo");
  out[i++] = field<C, &C::UseWaitableSwapchain>("UseWaitableSwapchain");
  out[i++] = field<C, &C::MaximumFrameLatency>("MaximumFrameLatency");
  out[i++] = field<C, &C::SaveBestRecord>("SaveBestRecord");
  out[i++] = field<C, &C::GamersLaneLayout>("GamersLaneLayout");
  out[i++] = field<C, &C::AutoPlay_LeftCrash>("AutoPlay_LeftCrash");
  out[i++] = field<C, &C::AutoPlay_HiHat>("AutoPlay_HiHat");
  out[i++] = field<C, &C::AutoPlay_LeftFoot>("AutoPlay_LeftFoot");
  out[i++] = field<C, &C::AutoPlay_Snare>("AutoPlay_Snare");
  out[i++] = field<C, &C::AutoPlay_Bass>("AutoPlay_Bass");
  out[i++] = field<C, &C::AutoPlay_Tom1>("AutoPlay_Tom1");
  out[i++] = field<C, &C::AutoPlay_Tom2>("AutoPlay_Tom2");
  out[i++] = field<C, &C::AutoPlay_Tom3>("AutoPlay_Tom3");
  out[i++] = field<C, &C::AutoPlay_RightCrash>("AutoPlay_RightCrash");
  if constexpr (has_combo) out[i++] = field<C, &C::ComboPosition>("ComboPosition");
  out[i++] = field<C, &C::BackgroundMovie>("BackgroundMovie");
  if constexpr (has_fill) out[i++] = field<C, &C::BackgroundMovieFill>("BackgroundMovieFill");
  out[i++] = field<C, &C::ShowMovieWindow>("ShowMovieWindow");
  out[i++] = field<C, &C::ShowFastSlow>("ShowFastSlow");
  out[i++] = field<C, &C::ShowPartLine>("ShowPartLine");
  out[i++] = field<C, &C::ShowTargetLine>("ShowTargetLine");
  out[i++] = field<C, &C::ShowScoreWall>("ShowScoreWall");
  out[i++] = field<C, &C::NoteSizeByVolume>("NoteSizeByVolume");
  out[i++] = field<C, &C::ShowBassMarker>("ShowBassMarker");
  out[i++] = field<C, &C::ShowNextFoot>("ShowNextFoot");
  out[i++] = field<C, &C::ShowLane>("ShowLane");
  out[i++] = field<C, &C::ShowLanePattern>("ShowLanePattern");
  out[i++] = field<C, &C::ShowFrame>("ShowFrame");
  out[i++] = field<C, &C::CymbalFree>("CymbalFree");
  out[i++] = field<C, &C::RideLeft>("RideLeft");
  out[i++] = field<C, &C::ChinaLeft>("ChinaLeft");
  out[i++] = field<C, &C::SplashLeft>("SplashLeft");
  out[i++] = field<C, &C::LaneOpacity>("LaneOpacity");
  out[i++] = field<C, &C::ScrollSpeed>("ScrollSpeed");
  out[i++] = field<C, &C::TimerType>("TimerType");
  out[i++] = field<C, &C::HHFootCrosstalkCancel>("HHFootCrosstalkCancel");
  out[i++] = field<C, &C::EnableFillInEffect>("EnableFillInEffect");
  out[i++] = field<C, &C::HighlightingMiss>("HighlightingMiss");
  out[i++] = field<C, &C::JudgeOkAsMiss>("JudgeOkAsMiss");
  out[i++] = field<C, &C::MaxRange, MaxRangeCodec>("MaxRange");
  out[i++] = field<C, &C::Metronome>("Metronome");
  out[i++] = field<C, &C::ViewerMode>("ViewerMode");
  out[i++] = field<C, &C::AudioOutput>("AudioOutput");
  return out;
}

/// The position of a key in the file's key list (exact comparison), or the list's size for any other key.
template <class C>
std::uint8_t config_key_position(std::string_view key) noexcept {
  static constexpr auto kFields = config_fields<C>();
  return static_cast<std::uint8_t>(yaml::key_position(kFields, key));
}

/// Reads the `Config` record node of record type C (a mapping, an alias of one, or an empty value read as
/// a mapping without keys; "struct Config" otherwise). The members the file does not store start as a read
/// leaves them (play speed 1.0, `Drummers`, the flags false, an empty auto-play map) and the derived tables
/// are built.
template <class C>
vxk::Result<C> read_config_node(yaml::Reader& reader) {
  static constexpr auto kFields = config_fields<C>();
  C record{};
  if (auto read = yaml::read_record(reader, "struct Config", kFields, record); !read) {
    return std::unexpected(std::move(read.error()));
  }
  static_cast<PlayTables&>(record) = PlayTables::build();
  return record;
}

/// Reads a configuration text of record type C: exactly one document whose root is the `Config` record.
template <class C>
vxk::Result<C> read_config_text(std::string_view text) {
  return yaml::Reader::read_document(text, [](yaml::Reader& reader) { return read_config_node<C>(reader); });
}

/// The text of a record of type C: its keys in file order.
template <class C>
vxk::Result<std::string> write_config_text(const C& record) {
  static constexpr auto kFields = config_fields<C>();
  return yaml::write_record_document(kFields, record);
}

/// Reads the file at `path` as a record of type C and normalises it. A file that cannot be read, or whose
/// text does not read as C, is logged and fails (E_FAIL for the text). What the load had to guess or correct
/// (a text that is not UTF-8, values out of range) goes to `findings` when given.
template <class C>
vxk::Result<C> load_config(const std::filesystem::path& path, yaml::LoadFindings* findings = nullptr) {
  auto text = yaml::read_settings_text(path);
  if (!text) {
    // No file yet is what a first start finds: the defaults take its place.
    const auto level = yaml::is_missing_file(text.error()) ? vxk::log::Level::info : vxk::log::Level::err;
    vxk::log::log(level, C::kLogTarget, "Config ファイルの読み込みに失敗しました。{}", text.error());
    return std::unexpected(std::move(text.error()));
  }
  if (findings) findings->note_encoding(text->encoding);
  auto record = C::from_yaml_str(text->text);
  if (!record) {
    vxk::log::error(C::kLogTarget, "YAMLから Config へのデシリアライズに失敗しました。{}", record.error().message());
    return vxk::fail(vxk::hresult::E_FAIL, record.error().message());
  }
  record->normalize(findings ? &findings->repairs : nullptr);
  return record;
}

/// Validates the record and copies the auto-play map into its flags, as a save does, and gives the text the
/// save writes (a failure to produce it is logged). Called under the record's lock; the file is written
/// afterwards with `yaml::write_saved_text`, with no lock held.
template <class C>
vxk::Result<std::string> config_save_text(C& record) {
  record.validate();
  record.copy_auto_play_to_flags();
  auto text = record.serialize();
  if (!text) {
    vxk::log::error(C::kLogTarget, "Config から YAML へのシリアライズに失敗しました。{}", text.error().message());
    return vxk::fail(vxk::hresult::E_FAIL, text.error().message());
  }
  return text;
}

/// Validates the record, copies the auto-play map into its flags and stores its text as the whole new
/// content of the file at `path` (atomically). A text that cannot be produced leaves the file untouched.
template <class C>
vxk::Result<void> save_config(C& record, const std::filesystem::path& path) {
  auto text = config_save_text(record);
  if (!text) return std::unexpected(std::move(text.error()));
  return yaml::write_saved_text(C::kLogTarget, path, *text);
}

/// The operations every version's record has, on top of the shared members (`Derived` is the record type
/// of one version, which names its log target `kLogTarget`).
template <class Derived>
struct ConfigOps : ConfigBody {
  /// The key matcher: the position of a key in the file's key list, or the list's size for another key.
  struct FieldVisitor {
    static std::uint8_t visit_str(std::string_view key) noexcept { return config_key_position<Derived>(key); }
  };
  /// The record reader, entered at the record's node.
  struct Visitor {
    static vxk::Result<Derived> visit_map(yaml::Reader& reader) { return read_config_node<Derived>(reader); }
  };

  /// The defaults of the file with the given `Version`, `DrumSound` and `Scoring` on, normalised.
  static Derived defaults_with_version(std::uint32_t version) {
    Derived c{};
    c.Version = version;
    c.DrumSound = true;
    c.Scoring = true;
    c.normalize();
    return c;
  }

  /// Reads a YAML text of this version.
  static vxk::Result<Derived> from_yaml_str(std::string_view text) { return read_config_text<Derived>(text); }
  /// Reads the file at the expanded path and normalises the record.
  static vxk::Result<Derived> load(const std::filesystem::path& path, yaml::LoadFindings* findings = nullptr) {
    return load_config<Derived>(path, findings);
  }
  /// The text of the record, its keys in file order.
  vxk::Result<std::string> serialize() const { return write_config_text(static_cast<const Derived&>(*this)); }
  void validate() { validate_values(Derived::kLogTarget); }
  void normalize(std::vector<std::string>* repairs = nullptr) { normalize_values(Derived::kLogTarget, repairs); }
  /// Validates, copies the auto-play map into the nine flags and gives the text a save writes.
  vxk::Result<std::string> save_text() { return config_save_text(static_cast<Derived&>(*this)); }
  /// Validates, copies the auto-play map into the nine flags and writes the file at the expanded path.
  vxk::Result<void> save(const std::filesystem::path& path) { return save_config(static_cast<Derived&>(*this), path); }
};

}  // namespace zorvan_core::stored::config
