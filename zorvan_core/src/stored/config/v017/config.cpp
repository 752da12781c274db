/*
 * Turns a version-16 file into a version-17 one in place: load, copy the shared part, fill in what
 * is new, save to the same path.
 */
#include "stored/config/v016/config.hpp"

#include "stored/config/v017/config.hpp"

namespace zorvan_core::stored::config::v017 {

const vxk::MaskablePath& CONFIG_PATH() {
  static const vxk::MaskablePath path("$(AppData)/Configuration.yaml");
  return path;
}

V016StepResult upgrade_from_v016_step(const std::filesystem::path& path) {
  auto old = v016::Config::load(path);
  // Returns before the save is reached, so a file that does not load is not overwritten here.
  if (!old) return V016StepResult::NotLoaded;
  Config next{};
  // Every shared member, the derived tables included, carries over as it is.
  static_cast<ConfigBody&>(next) = static_cast<const ConfigBody&>(*old);
  // Assigned after the copy, so that no copied value can replace it.
  next.Version = 17;
  next.BackgroundMovieFill = BackgroundMovieFillType::KeepAspectRatio;
  return next.save(path) ? V016StepResult::Saved : V016StepResult::SaveFailed;
}

vxk::Result<void> Config::upgrade_from_v016(const std::filesystem::path& path) {
  if (upgrade_from_v016_step(path) == V016StepResult::NotLoaded) {
    return vxk::fail(vxk::hresult::E_FAIL, "the version-16 configuration file does not load");
  }
  return {};
}

vxk::Result<void> Config::upgrade_from_v016() { return upgrade_from_v016(CONFIG_PATH().unmasked()); }

}  // namespace zorvan_core::stored::config::v017
