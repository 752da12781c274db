#pragma once
// CommandLineOptions: what one start of the program was asked to do on its command line, and the body of
// every viewer request that a second start forwards to the running instance.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>

namespace zorvan_core::viewer {

/// A plain value record; the field names are the keys of its YAML form, in this order.
struct CommandLineOptions {
  bool サウンドファイルの再生 = false;
  std::uint32_t Volume = 0;
  std::int32_t Pan = 0;
  std::string サウンドファイル名;
  /// "-s": stop the play (a start record with it runs in viewer mode).
  bool 再生停止 = false;
  bool ビュアーの設定 = false;
  std::string サウンドモード;
  bool GRmode = false;
  /// "-t"
  bool TimeStretch = false;
  bool VSyncWait = false;
  /// "-n", or a chart file name alone: start a play of `Filename` (a start record with it runs in viewer mode).
  bool 再生開始 = false;
  std::int32_t 再生開始小節番号 = 0;
  bool ドラム音を発声する = false;
  bool ZVN2WAV = false;
  std::string OutputType;
  std::uint32_t Freq = 0;
  std::uint32_t BitRate = 0;
  std::uint32_t volBGM = 0;
  std::uint32_t volSE = 0;
  std::uint32_t volDrums = 0;
  std::uint32_t volGuitar = 0;
  std::uint32_t volBass = 0;
  std::uint32_t volMaster = 0;
  std::string OutFilename;
  std::string ZVNFilename;
  /// "-debuglog": the log writes DEBUG lines too.
  bool DebugLog = false;
  /// The last argument that is not an option.
  std::string Filename;

  /// The record of the process's arguments (the first is the program's own path). Never fails: unknown or
  /// malformed options are skipped.
  static CommandLineOptions parse(std::span<const std::string> args);

  /// The record's YAML text (its 27 keys in order), the file names in their text form
  /// (`vxk::path_to_text`: a name that is not UTF-8 goes through); E_FAIL when the writer fails.
  vxk::Result<std::string> to_yaml() const;

  /// The record held by a YAML text (one document, a mapping with every key but `TimeStretch` and
  /// `DebugLog`; other keys are skipped), the file names back in bytes (`vxk::path_from_text`). E_FAIL,
  /// after an error log, when the text holds no such record.
  static vxk::Result<CommandLineOptions> from_yaml(std::string_view text);

  /// Whether the record asks to start or to stop a play (a start record that does runs in viewer mode).
  bool asks_for_play_operation() const noexcept { return 再生開始 || 再生停止; }

  friend bool operator==(const CommandLineOptions&, const CommandLineOptions&) = default;
};

}  // namespace zorvan_core::viewer
