#pragma once
// The configuration record `Config`, version 18, and its file `$(AppData)/Configuration.yaml` (47 keys):
// default, load, normalisation, validation and save, the upgrade of older files, and the start-up that
// loads the file or creates it with the defaults.
#include <filesystem>
#include <optional>
#include <string_view>

#include <vxk/src/core/maskable_path.hpp>
#include <zorvan_core/src/stored/config/config_body.hpp>
#include <zorvan_core/src/stored/yaml/stored_file.hpp>

namespace zorvan_core::stored::config::v018 {

using config::ASIOParams;
using config::AudioOutput;
using config::ViewerMode;
using config::WASAPIParams;

/// "$(AppData)/Configuration.yaml", built on first use.
const vxk::MaskablePath& CONFIG_PATH();

struct Config : ConfigOps<Config> {
  ComboPositionType ComboPosition = ComboPositionType::OnExciteGauge;
  BackgroundMovieFillType BackgroundMovieFill = BackgroundMovieFillType::KeepAspectRatio;

  static constexpr std::string_view kLogTarget = "zorvan_core::stored::config::v018";

  /// Every default of the file, `DrumSound` and `Scoring` on, normalised (`SongPath` "$(Exe)").
  static Config default_();

  /// Brings an older file at the constant's path up to version 18 in place; reports only in the log.
  /// A file that is missing, or already of version 18 or above, is left alone. A file whose older content
  /// does not load is set aside as a backup before the defaults replace it. The chain stops with an error
  /// when a save fails or a version comes round a second time.
  static void upgrade_file();
  static void upgrade_file(const std::filesystem::path& path);

  /// The start-up of the configuration: upgrade, load, else the defaults saved. A file that exists but does
  /// not load is renamed to a backup beside it first; one that loads only once repaired (values corrected, a
  /// text that is not UTF-8) is copied to a backup. Fails with the save's error when the defaults cannot be
  /// written. The notice for the player (a refused or a repaired file) goes to `reset` when given.
  static vxk::Result<Config> load_at_startup();
  static vxk::Result<Config> load_at_startup(const std::filesystem::path& path,
                                             std::optional<yaml::ResetNotice>* reset = nullptr);
};

}  // namespace zorvan_core::stored::config::v018
