// Bringing an older configuration file up to version 18, and the start-up that loads the file or creates it.
#include <system_error>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/platform.hpp>

#include "stored/config/v016/config.hpp"
#include "stored/config/v017/config.hpp"
#include "stored/config/v018/config.hpp"
#include "stored/yaml/reader.hpp"
#include "stored/yaml/scalar.hpp"
#include "stored/yaml/stored_file.hpp"

namespace zorvan_core::stored::config::v018 {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = Config::kLogTarget;

std::string masked(const fs::path& path) { return vxk::FolderVariables::mask(path.string()); }

bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

// A file about to be replaced by defaults is kept as a backup beside it.
vxk::Result<std::optional<fs::path>> set_aside(const fs::path& path) {
  return yaml::set_aside(path, kTarget, "Config");
}

// The record of version 18 made from one of version 17: every value kept, the tables copied.
Config from_v017(const v017::Config& old) {
  Config next{};
  static_cast<ConfigBody&>(next) = static_cast<const ConfigBody&>(old);
  next.BackgroundMovieFill = old.BackgroundMovieFill;
  next.Version = 18;
  next.ComboPosition = ComboPositionType::OnExciteGauge;
  return next;
}

void stop_chain(const fs::path& path, std::string_view reason) {
  vxk::log::error(kTarget, "Config ファイルのアップグレードを中止しました。{} [{}]", reason, masked(path));
}

}  // namespace

void Config::upgrade_file() { upgrade_file(CONFIG_PATH().unmasked()); }

void Config::upgrade_file(const fs::path& path) {
  if (!file_exists(path)) return;
  auto text = yaml::read_settings_text(path);
  if (!text) {
    vxk::log::error(kTarget, "Configファイルの読み込みに失敗しました。");
    return;
  }
  auto found = yaml::Reader::read_document_version(text->text);
  if (!found) {
    vxk::log::error(kTarget, "read_document_version: {}", found.error().message());
    vxk::log::error(kTarget, "Configファイルの読み込みに失敗しました。");
    return;
  }
  using Status = yaml::Reader::DocumentVersion::Status;
  if (found->status == Status::NoDocument) {
    vxk::log::error(kTarget, "YAMLが空です。");
    return;
  }
  if (found->status == Status::Missing) {
    vxk::log::error(kTarget, "'Version' マッピングキーが存在しないか、不正です。");
    return;
  }

  // Each pass moves the file one version up, except that a version-16 or 17 file that does not load goes
  // back to the step that writes the version-16 defaults. That step runs at most once: when the chain comes
  // round to it again, the file does not take what the chain writes, and the chain stops instead of going
  // round for ever (a save that fails stops it at once).
  bool defaults_written = false;
  std::uint32_t version = found->version;
  while (version <= 17) {
    if (version == 0) {
      version = 18;
    } else if (version <= 15) {
      if (defaults_written) {
        stop_chain(path, "バージョン 16 の既定値を書き込んだ後も読み込めませんでした。");
        return;
      }
      defaults_written = true;
      if (!set_aside(path)) {
        stop_chain(path, "退避できないファイルは上書きしません。");
        return;
      }
      auto defaults = v016::Config::default_();
      if (!defaults.save(path)) {
        stop_chain(path, "バージョン 16 の既定値を保存できませんでした。");
        return;
      }
      version = 16;
    } else if (version == 16) {
      const auto result = v017::upgrade_from_v016_step(path);
      if (result == v017::V016StepResult::SaveFailed) {
        stop_chain(path, "バージョン 17 のファイルを保存できませんでした。");
        return;
      }
      version = result == v017::V016StepResult::Saved ? 17 : 1;
    } else {
      auto old = v017::Config::load(path);
      if (!old) {
        version = 1;
        continue;
      }
      Config next = from_v017(*old);
      if (!next.save(path)) {
        stop_chain(path, "バージョン 18 のファイルを保存できませんでした。");
        return;
      }
      version = 18;
    }
  }
}

vxk::Result<Config> Config::load_at_startup() { return load_at_startup(CONFIG_PATH().unmasked()); }

vxk::Result<Config> Config::load_at_startup(const fs::path& path, std::optional<yaml::ResetNotice>* reset) {
  static constexpr yaml::StartupTexts kTexts = {
      .loaded = "コンフィグファイルを読み込みました。",
      .load_failed = "コンフィグファイルの読み込みに失敗しました。",
      .load_failed_separator = ", [",
      .created = "コンフィグファイルを新規に生成しました。",
      .create_failed = "コンフィグファイルの新規作成に失敗しました。",
      .label = "Config",
  };
  upgrade_file(path);
  return yaml::load_repairing_or_create<Config>(
      path, kTarget, kTexts, [](const fs::path& p, yaml::LoadFindings& findings) { return load(p, &findings); },
      [] { return default_(); }, reset);
}

}  // namespace zorvan_core::stored::config::v018
