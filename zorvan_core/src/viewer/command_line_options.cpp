#include "viewer/command_line_options.hpp"

#include <charconv>
#include <string_view>

#include <vxk/core/log.hpp>

#include "stored/yaml/writer.hpp"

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

}  // namespace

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
    if (c.size() >= 9 && c.starts_with("-debuglog")) {
      options.DebugLog = true;
    } else if (c == "-") {
      vxk::log::debug(kTarget, "未知のコマンドラインオプション「{}」が指定されました。無視します。", arg);
    } else if (c.starts_with("-v")) {
    } else if (c.starts_with("-s")) {
      options.再生停止 = true;
      stop_seen = true;
    } else if (c.starts_with("-d")) {
    } else if (c.starts_with("-n")) {
      const std::string_view rest = c.substr(2);
      std::int32_t bar = -1;
      if (rest.empty() || parse_bar_number(rest, bar)) {
        options.再生開始 = true;
        options.再生開始小節番号 = bar;
        number_seen = true;
      }
    } else if (c.starts_with("-e") || c.starts_with("-c")) {
    } else if (c.starts_with("-b")) {
      options.ドラム音を発声する = false;
    } else if (c.starts_with("-t")) {
      options.TimeStretch = true;
    } else {
      vxk::log::debug(kTarget, "未知のコマンドラインオプション「{}」が指定されました。無視します。", arg);
    }
  }
  if (!options.Filename.empty() && !number_seen && !stop_seen) {
    options.再生開始 = true;
    options.再生開始小節番号 = -1;
  }
  return options;
}

vxk::Result<std::string> CommandLineOptions::to_yaml() const {
  stored::yaml::Writer w;
  auto flag = [&](std::string_view key, bool v) {
    w.name(key);
    w.boolean(v);
  };
  auto u32 = [&](std::string_view key, std::uint32_t v) {
    w.name(key);
    w.u32(v);
  };
  auto i32 = [&](std::string_view key, std::int32_t v) {
    w.name(key);
    w.name(std::to_string(v));  // decimal, plain
  };
  auto text = [&](std::string_view key, const std::string& v) {
    w.name(key);
    w.text(v);
  };
  w.begin_mapping();
  flag("サウンドファイルの再生", サウンドファイルの再生);
  u32("Volume", Volume);
  i32("Pan", Pan);
  text("サウンドファイル名", サウンドファイル名);
  flag("再生停止", 再生停止);
  flag("ビュアーの設定", ビュアーの設定);
  text("サウンドモード", サウンドモード);
  flag("GRmode", GRmode);
  flag("TimeStretch", TimeStretch);
  flag("VSyncWait", VSyncWait);
  flag("再生開始", 再生開始);
  i32("再生開始小節番号", 再生開始小節番号);
  flag("ドラム音を発声する", ドラム音を発声する);
  flag("ZVN2WAV", ZVN2WAV);
  text("OutputType", OutputType);
  u32("Freq", Freq);
  u32("BitRate", BitRate);
  u32("volBGM", volBGM);
  u32("volSE", volSE);
  u32("volDrums", volDrums);
  u32("volGuitar", volGuitar);
  u32("volBass", volBass);
  u32("volMaster", volMaster);
  text("OutFilename", OutFilename);
  text("ZVNFilename", ZVNFilename);
  flag("DebugLog", DebugLog);
  text("Filename", Filename);
  w.end_mapping();
  auto yaml = w.finish();
  if (!yaml) {
    vxk::log::error(kTarget, "CommandLineOptions から YAML へのシリアライズに失敗しました。{}", yaml.error().message());
    return vxk::fail(vxk::hresult::E_FAIL, "");
  }
  return yaml;
}

}  // namespace zorvan_core::viewer
