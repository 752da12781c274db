#pragma once
// Version 17 of the configuration file: version 18 without `ComboPosition` (46 keys), and the step that
// brings a version-16 file to it.
#include <filesystem>
#include <string_view>

#include <vxk/src/core/maskable_path.hpp>
#include <zorvan_core/src/stored/config/config_body.hpp>

namespace zorvan_core::stored::config::v017 {

using config::ASIOParams;
using config::AudioOutput;
using config::ViewerMode;
using config::WASAPIParams;

/// "$(AppData)/Configuration.yaml", built on first use.
const vxk::MaskablePath& CONFIG_PATH();

struct Config : ConfigOps<Config> {
  BackgroundMovieFillType BackgroundMovieFill = BackgroundMovieFillType::KeepAspectRatio;

  static constexpr std::string_view kLogTarget = "zorvan_core::stored::config::v017";

  /// Converts the version-16 file at the constant's path to version 17: every value kept,
  /// `BackgroundMovieFill` KeepAspectRatio. Fails only when the file does not load as version 16; a failed
  /// save is logged by the save and still counts as success.
  static vxk::Result<void> upgrade_from_v016();
  static vxk::Result<void> upgrade_from_v016(const std::filesystem::path& path);
};

/// How the step from version 16 went, for the upgrade chain, which stops when a save failed.
enum class V016StepResult { NotLoaded, Saved, SaveFailed };
V016StepResult upgrade_from_v016_step(const std::filesystem::path& path);

}  // namespace zorvan_core::stored::config::v017
