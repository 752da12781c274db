/*
 * Turns the one-number latency record into YAML text and back, holding the number within ±300 ms
 * on load and on save. Loading reads, parses and then normalises; saving normalises, serialises
 * and then writes. Parsing and serialising on their own do not clamp, so a direct caller must
 * normalise for itself. Start-up gives the defaults when there is no file and otherwise goes
 * through the shared load-or-repair routine.
 */
#include "stored/config/input_correction.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/platform.hpp>
#include <zorvan_core/src/stored/yaml/record.hpp>
#include <zorvan_core/src/stored/yaml/scalar.hpp>

namespace zorvan_core::stored::config {
namespace {

// Both the reader and the writer use this table, so the key cannot be spelled differently in the
// two directions.
constexpr std::array<yaml::Field<InputCorrection>, 1> kFields{
    yaml::field<InputCorrection, &InputCorrection::InputLatency>("InputLatency"),
};

}  // namespace

const vxk::MaskablePath& INPUT_CORRECTION_PATH() {
  static const vxk::MaskablePath path("$(AppData)/InputCorrection.yaml");
  return path;
}

std::int32_t InputCorrection::clamped(std::int64_t milliseconds) noexcept {
  // Clamping in 64 bits comes first, so the narrowing cast cannot lose anything: 450 gives 300 and
  // -1000 gives -300. `std::clamp` returns a reference, possibly to a temporary made from the
  // limit, so its value is taken within the same expression.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(milliseconds, -kLimit, kLimit));
}

vxk::Result<InputCorrection> InputCorrection::from_yaml_str(std::string_view text) {
  return yaml::Reader::read_document(text, [](yaml::Reader& reader) -> vxk::Result<InputCorrection> {
    InputCorrection record;
    if (auto read = yaml::read_record(reader, "struct InputCorrection", kFields, record); !read) {
      return std::unexpected(std::move(read.error()));
    }
    return record;
  });
}

vxk::Result<std::string> InputCorrection::serialize() const { return yaml::write_record_document(kFields, *this); }

void InputCorrection::normalize(std::vector<std::string>* repairs) {
  const std::int32_t within = clamped(InputLatency);
  if (within != InputLatency) {
    vxk::log::warn(kLogTarget, "InputLatency の値 {}ms を {}ms に補正しました。", InputLatency, within);
    if (repairs) repairs->push_back(fmt::format("InputLatency: {} → {}", InputLatency, within));
    // Assigned last, because the log line and the repair entry above still need the old value, as
    // in "InputLatency: 450 → 300".
    InputLatency = within;
  }
}

vxk::Result<std::string> InputCorrection::save_text() {
  normalize();
  auto text = serialize();
  if (!text) {
    vxk::log::error(kLogTarget, "InputCorrection から YAML へのシリアライズに失敗しました。{}", text.error().message());
    return vxk::fail(vxk::hresult::E_FAIL, text.error().message());
  }
  return text;
}

vxk::Result<void> InputCorrection::save(const std::filesystem::path& path) {
  auto text = save_text();
  if (!text) return std::unexpected(std::move(text.error()));
  return yaml::write_saved_text(kLogTarget, path, *text);
}

vxk::Result<InputCorrection> InputCorrection::load(const std::filesystem::path& path, yaml::LoadFindings* findings) {
  auto text = yaml::read_settings_text(path);
  if (!text) {
    vxk::log::error(kLogTarget, "入力補正ファイルの読み込みに失敗しました。{}", text.error());
    return std::unexpected(std::move(text.error()));
  }
  // Noted before parsing, so the encoding is recorded even when the text then fails to parse.
  if (findings) findings->note_encoding(text->encoding);
  auto record = from_yaml_str(text->text);
  if (!record) {
    vxk::log::error(kLogTarget, "YAMLから InputCorrection へのデシリアライズに失敗しました。{}",
                    record.error().message());
    // A parse error is reported as E_FAIL with its message kept, while a read error above passes
    // through unchanged.
    return vxk::fail(vxk::hresult::E_FAIL, record.error().message());
  }
  // Corrects the record in memory; this function does not write the file back.
  record->normalize(findings ? &findings->repairs : nullptr);
  return record;
}

vxk::Result<InputCorrection> InputCorrection::load_at_startup(const std::filesystem::path& path,
                                                              std::optional<yaml::ResetNotice>* reset) {
  static constexpr yaml::StartupTexts kTexts = {
      .loaded = "入力補正ファイルを読み込みました。",
      .load_failed = "入力補正ファイルの読み込みに失敗しました。",
      .load_failed_separator = ", [",
      .created = "入力補正ファイルを新規に生成しました。",
      .create_failed = "入力補正ファイルの新規作成に失敗しました。",
      .label = "InputCorrection",
  };
  std::error_code error;
  // The error-code overload does not throw. Links are not followed, so a dangling link counts as
  // present and takes the load path below, as does a status that cannot be read.
  if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found) {
    // Only the calibration writes it: without one nothing is corrected.
    return InputCorrection{};
  }
  return yaml::load_repairing_or_create<InputCorrection>(
      path, kLogTarget, kTexts,
      [](const std::filesystem::path& p, yaml::LoadFindings& findings) { return load(p, &findings); },
      [] { return InputCorrection{}; }, reset);
}

}  // namespace zorvan_core::stored::config
