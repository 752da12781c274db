#pragma once
// InputCorrection.yaml: how far behind what the player plays to their presses reach the game, as the latency
// calibration's sight run finds it. The play's judgement takes it off each press's time stamp; the sound of
// a hit still starts from the press itself. A file of its own, so that Configuration.yaml keeps its keys.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <zorvan_core/src/stored/yaml/stored_file.hpp>

namespace zorvan_core::stored::config {

const vxk::MaskablePath& INPUT_CORRECTION_PATH();

struct InputCorrection {
  static constexpr std::string_view kLogTarget = "zorvan_core::stored::config::input_correction";
  /// The largest correction either way (milliseconds): beyond it a value is a mistake, not a latency.
  static constexpr std::int32_t kLimit = 300;

  /// Milliseconds taken off each press's stamp before it is judged; positive when presses arrive late.
  std::int32_t InputLatency = 0;

  /// The correction in seconds.
  double seconds() const noexcept { return static_cast<double>(InputLatency) / 1000.0; }
  /// `milliseconds` within ±`kLimit`.
  static std::int32_t clamped(std::int64_t milliseconds) noexcept;

  /// Reads one document whose root is the record (the key required, other keys skipped).
  static vxk::Result<InputCorrection> from_yaml_str(std::string_view text);
  vxk::Result<std::string> serialize() const;
  /// Brings a value beyond ±`kLimit` within it (logged, and added to `repairs` when given).
  void normalize(std::vector<std::string>* repairs = nullptr);
  /// Normalises and gives the file's text (written afterwards with no lock held).
  vxk::Result<std::string> save_text();
  vxk::Result<void> save(const std::filesystem::path& path);
  /// Reads the file at `path` and normalises the record; a failure is logged. What had to be guessed or
  /// corrected goes to `findings` when given.
  static vxk::Result<InputCorrection> load(const std::filesystem::path& path, yaml::LoadFindings* findings = nullptr);
  /// At start: no file means no correction (nothing is written); a file that does not read is set aside as a
  /// backup and replaced by the defaults, and `reset` (when given) receives the notice for the player.
  static vxk::Result<InputCorrection> load_at_startup(const std::filesystem::path& path,
                                                      std::optional<yaml::ResetNotice>* reset = nullptr);
};

}  // namespace zorvan_core::stored::config
