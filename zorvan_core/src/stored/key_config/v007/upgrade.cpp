// Bringing an older key-assignment file up to version 7, and the start-up that loads the file or creates it.
#include <system_error>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/platform.hpp>

#include "stored/key_config/v005/key_config.hpp"
#include "stored/key_config/v006/key_config.hpp"
#include "stored/key_config/v007/key_config.hpp"
#include "stored/yaml/reader.hpp"
#include "stored/yaml/scalar.hpp"
#include "stored/yaml/stored_file.hpp"

namespace zorvan_core::stored::key_config::v007 {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = KeyConfig::kLogTarget;

// Writes a default in place of content that did not load; that content is set aside first, and when it
// cannot be, nothing is written.
template <class Record>
bool replace_with_default(const fs::path& path) {
  // Nothing is written on false, and the callers then stop with the version step undone.
  if (!set_aside(path, kTarget)) return false;
  auto record = Record::default_();
  static_cast<void>(record.save(path));
  return true;
}

}  // namespace

void KeyConfig::upgrade_file() { upgrade_file(KeyConfigPath().unmasked()); }

void KeyConfig::upgrade_file(const fs::path& path) {
  std::error_code ec;
  // An error while asking counts like a missing file: nothing is touched here, and load_at_startup
  // goes on to its own load.
  if (!fs::exists(path, ec) || ec) return;
  auto text = yaml::read_settings_text(path);
  if (!text) {
    vxk::log::error(kTarget, "KeyConfigファイルの読み込みに失敗しました。");
    return;
  }
  auto found = yaml::Reader::read_document_version(text->text);
  if (!found) {
    vxk::log::error(kTarget, "yaml::Reader::read_document_version に失敗しました。");
    vxk::log::error(kTarget, "KeyConfigファイルの読み込みに失敗しました。");
    return;
  }
  using Status = yaml::Reader::DocumentVersion::Status;
  if (found->status == Status::NoDocument) {
    vxk::log::error(kTarget, "msg: YAMLが空です。");
    return;
  }
  if (found->status == Status::Missing) {
    vxk::log::error(kTarget, "'Version' マッピングキーが存在しないか、不正です。");
    return;
  }

  // Every step moves the version up, so the chain ends after at most three writes.
  std::uint32_t version = found->version;
  // Each round reads the file back from disk, so a step builds on what the one before it saved. A
  // version 5 file is loaded as v005 and saved as v006, then loaded as v006 and saved as version
  // 7.
  while (version < 7) {
    if (version == 0) {
      // Version 0 ends the loop with nothing written; at start-up the load that follows decides
      // about the file.
      version = 7;
    } else if (version <= 4) {
      // Versions 1 to 4 are not converted: a default v006 record takes the file's place, and the
      // next round carries it to version 7 like a converted one.
      if (!replace_with_default<v006::KeyConfig>(path)) return;
      version = 6;
    } else if (version == 5) {
      auto old = v005::KeyConfig::load(path);
      if (old) {
        auto next = v006::KeyConfig::from_v005(std::move(*old));
        static_cast<void>(next.save(path));
      } else if (!replace_with_default<v006::KeyConfig>(path)) {
        return;
      }
      version = 6;
    } else {
      auto old = v006::KeyConfig::load(path);
      if (old) {
        auto next = KeyConfig::from_v006(std::move(*old));
        // Has to come before the save to reach the file. A file already at version 7 does not pass
        // here, so it is not given the key by the upgrade.
        next.add_default_find_key();
        static_cast<void>(next.save(path));
      } else if (!replace_with_default<KeyConfig>(path)) {
        return;
      }
      version = 7;
    }
  }
}

vxk::Result<KeyConfig> KeyConfig::load_at_startup() { return load_at_startup(KeyConfigPath().unmasked()); }

vxk::Result<KeyConfig> KeyConfig::load_at_startup(const fs::path& path, std::optional<yaml::ResetNotice>* reset) {
  static constexpr yaml::StartupTexts kTexts = {
      .loaded = "キーコンフィグファイルを読み込みました。",
      .load_failed = "キーコンフィグファイルの読み込みに失敗しました。",
      .load_failed_separator = " [",
      .created = "キーコンフィグファイルを新規に生成しました。",
      .create_failed = "キーコンフィグファイルの新規作成に失敗しました。",
      .label = "KeyConfig",
  };
  // Comes first because the load below expects the version 7 form. The upgrade returns nothing, so
  // the load is tried whatever became of it.
  upgrade_file(path);
  return yaml::load_repairing_or_create<KeyConfig>(
      path, kTarget, kTexts, [](const fs::path& p, yaml::LoadFindings&) { return load(p); }, [] { return default_(); },
      reset);
}

}  // namespace zorvan_core::stored::key_config::v007
