#include "viewer/command_line_options.hpp"
#include "viewer/command_line_option_table.hpp"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/platform.hpp>

#include "stored/yaml/record.hpp"
#include "stored/yaml/scalar.hpp"

namespace zorvan_core::viewer {
namespace {

constexpr std::string_view kTarget = "zorvan_core::viewer::command_line_options";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

/// An optional single sign, then one or more digits and nothing else, within the range of i32.
bool parse_bar_number(std::string_view text, std::int32_t& out) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return false;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

/// A whole number of type `Int` in a request: a plain scalar, or one tagged as an integer, in decimal (an
/// optional sign) or with 0x, 0o, 0b. A number outside the type's range, a negative one for an unsigned
/// field included, is an invalid value; anything else an invalid type.
template <class Int>
struct IntegerCodec {
  static vxk::Result<void> read(stored::yaml::Reader& r, Int& out) {
    using stored::yaml::Event;
    const std::string_view expected = std::is_signed_v<Int> ? "i32" : "u32";
    auto node = r.peek_node();
    if (!node) return std::unexpected(std::move(node.error()));
    const Event& e = **node;
    const bool numeric_node = e.is_scalar() && (e.tag == stored::yaml::kTagInt ||
                                                (e.tag.empty() && e.style == stored::yaml::ScalarStyle::Plain));
    const auto integer = numeric_node ? stored::yaml::parse_integer(e.value) : std::nullopt;
    if (!integer) return std::unexpected(r.invalid_type(e, expected));
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
    // The magnitude of the most negative value is one above the largest positive one.
    const std::uint64_t limit = integer->negative ? (std::is_signed_v<Int> ? kMax + 1 : 0) : kMax;
    if (integer->overflow || integer->magnitude > limit) {
      return std::unexpected(r.error_at(e.mark, fmt::format("invalid value: integer `{}`, expected {}",
                                                            stored::yaml::integer_text(*integer, e.value), expected)));
    }
    const auto magnitude = static_cast<std::int64_t>(integer->magnitude);
    out = static_cast<Int>(integer->negative ? -magnitude : magnitude);
    if (auto taken = r.take(); !taken) return std::unexpected(std::move(taken.error()));
    return {};
  }
  static void write(stored::yaml::Writer& w, Int value) { w.name(fmt::format("{}", value)); }
};

using O = CommandLineOptions;
template <auto M>
constexpr auto f(std::string_view key) {
  return stored::yaml::field<O, M>(key);
}
template <auto M>
constexpr auto number(std::string_view key) {
  using V = typename stored::yaml::MemberOf<decltype(M)>::Value;
  return stored::yaml::field<O, M, IntegerCodec<V>>(key);
}

/// The keys of the YAML form, in the record's order. `TimeStretch` and `DebugLog` may be absent.
constexpr std::array<stored::yaml::Field<O>, 27> kFields = {
    f<&O::サウンドファイルの再生>("サウンドファイルの再生"),
    number<&O::Volume>("Volume"),
    number<&O::Pan>("Pan"),
    f<&O::サウンドファイル名>("サウンドファイル名"),
    f<&O::再生停止>("再生停止"),
    f<&O::ビュアーの設定>("ビュアーの設定"),
    f<&O::サウンドモード>("サウンドモード"),
    f<&O::GRmode>("GRmode"),
    stored::yaml::optional_field<O, &O::TimeStretch>("TimeStretch"),
    f<&O::VSyncWait>("VSyncWait"),
    f<&O::再生開始>("再生開始"),
    number<&O::再生開始小節番号>("再生開始小節番号"),
    f<&O::ドラム音を発声する>("ドラム音を発声する"),
    f<&O::ZVN2WAV>("ZVN2WAV"),
    f<&O::OutputType>("OutputType"),
    number<&O::Freq>("Freq"),
    number<&O::BitRate>("BitRate"),
    number<&O::volBGM>("volBGM"),
    number<&O::volSE>("volSE"),
    number<&O::volDrums>("volDrums"),
    number<&O::volGuitar>("volGuitar"),
    number<&O::volBass>("volBass"),
    number<&O::volMaster>("volMaster"),
    f<&O::OutFilename>("OutFilename"),
    f<&O::ZVNFilename>("ZVNFilename"),
    stored::yaml::optional_field<O, &O::DebugLog>("DebugLog"),
    f<&O::Filename>("Filename"),
};

}  // namespace

namespace {

/// The rows of the option table, tested in order on the lower-cased argument; the first match decides.
enum class OptionRow { DebugLog, Accepted, Stop, Number, Drums, TimeStretch, Unknown };

OptionRow option_row(std::string_view c) {
  if (c.size() >= 9 && c.starts_with("-debuglog")) return OptionRow::DebugLog;
  if (c == "-") return OptionRow::Unknown;
  if (c.starts_with("-v")) return OptionRow::Accepted;
  if (c.starts_with("-s")) return OptionRow::Stop;
  if (c.starts_with("-d")) return OptionRow::Accepted;
  if (c.starts_with("-n")) return OptionRow::Number;
  if (c.starts_with("-e") || c.starts_with("-c")) return OptionRow::Accepted;
  if (c.starts_with("-b")) return OptionRow::Drums;
  if (c.starts_with("-t")) return OptionRow::TimeStretch;
  return OptionRow::Unknown;
}

}  // namespace

bool is_known_command_line_option(std::string_view arg) { return option_row(ascii_lower(arg)) != OptionRow::Unknown; }

CommandLineOptions CommandLineOptions::parse(std::span<const std::string> args) {
  CommandLineOptions options;
  bool number_seen = false;
  bool stop_seen = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty()) continue;
    if (arg.front() != '-') {
      if (arg.size() >= 2) options.Filename = arg;
      continue;
    }
    const std::string copy = ascii_lower(arg);
    const std::string_view c = copy;
    switch (option_row(c)) {
      case OptionRow::DebugLog: options.DebugLog = true; break;
      case OptionRow::Accepted: break;
      case OptionRow::Stop:
        options.再生停止 = true;
        stop_seen = true;
        break;
      case OptionRow::Number: {
        const std::string_view rest = c.substr(2);
        std::int32_t bar = -1;
        if (rest.empty() || parse_bar_number(rest, bar)) {
          options.再生開始 = true;
          options.再生開始小節番号 = bar;
          number_seen = true;
        }
        break;
      }
      case OptionRow::Drums: options.ドラム音を発声する = false; break;
      case OptionRow::TimeStretch: options.TimeStretch = true; break;
      case OptionRow::Unknown:
        vxk::log::debug(kTarget, "未知のコマンドラインオプション「{}」が指定されました。無視します。", arg);
        break;
    }
  }
  if (!options.Filename.empty() && !number_seen && !stop_seen) {
    options.再生開始 = true;
    options.再生開始小節番号 = -1;
  }
  return options;
}

namespace {

/// The file names of a request. A name is bytes (a chart unpacked from a Windows archive has a Shift_JIS
/// name), the message text: a name travels in its text form (`vxk::path_to_text`, each byte outside UTF-8 as
/// one character U+EF80–U+EFFF), which the receiver turns back into the same bytes. A UTF-8 name is its own
/// text form, so a peer that sends plain text is read as ever.
constexpr std::string CommandLineOptions::*kFileNames[] = {
    &CommandLineOptions::サウンドファイル名, &CommandLineOptions::OutFilename, &CommandLineOptions::ZVNFilename,
    &CommandLineOptions::Filename};

}  // namespace

vxk::Result<std::string> CommandLineOptions::to_yaml() const {
  CommandLineOptions sent = *this;
  for (auto name : kFileNames) sent.*name = vxk::path_to_text(this->*name);
  // The other texts are never set from a command line; YAML holds Unicode text only.
  const std::pair<std::string_view, const std::string*> texts[] = {{"サウンドモード", &サウンドモード},
                                                                   {"OutputType", &OutputType}};
  for (const auto& [key, text] : texts) {
    if (vxk::is_valid_utf8(*text)) continue;
    auto message = fmt::format("{} が UTF-8 の文字列ではありません。", key);
    vxk::log::error(kTarget, "CommandLineOptions から YAML へのシリアライズに失敗しました。{}", message);
    return vxk::fail(vxk::hresult::E_FAIL, std::move(message));
  }
  auto yaml = stored::yaml::write_record_document(kFields, sent);
  if (!yaml) {
    vxk::log::error(kTarget, "CommandLineOptions から YAML へのシリアライズに失敗しました。{}", yaml.error().message());
    return vxk::fail(vxk::hresult::E_FAIL, yaml.error().message());
  }
  return yaml;
}

vxk::Result<CommandLineOptions> CommandLineOptions::from_yaml(std::string_view text) {
  CommandLineOptions options;
  auto read = stored::yaml::Reader::read_document(text, [&](stored::yaml::Reader& reader) {
    return stored::yaml::read_record(reader, "struct CommandLineOptions", kFields, options);
  });
  if (!read) {
    vxk::log::error(kTarget, "YAMLから CommandLineOptions へのデシリアライズに失敗しました。{}",
                    read.error().message());
    return vxk::fail(vxk::hresult::E_FAIL, read.error().message());
  }
  for (auto name : kFileNames) options.*name = vxk::path_from_text(options.*name);
  return options;
}

}  // namespace zorvan_core::viewer
