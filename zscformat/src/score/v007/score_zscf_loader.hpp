#pragma once
// The ZSCF chart reader: header lines, bar memos and body lines of commands that place chips.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <zscformat/src/score/v007/score.hpp>
#include <zscformat/src/utils.hpp>

namespace zscformat::score::v007 {

/// The state of one ZSCF load, shared by the header and the body reader.
struct ZscfLoadContext {
  ZscfScore score;
  /// The line being read, counted from 1.
  std::uint32_t line_number = 0;
  /// Bar that new chips get.
  std::int32_t part = 0;
  /// Resolution that new chips get.
  std::uint32_t resolution = 384;
  /// Kind and visibility that new chips get (the current lane).
  ChipKind lane_kind = ChipKind::Unknown;
  bool lane_visible = true;
  /// Chips beyond the cap are counted, not kept.
  ChipCap cap;
  /// Lines that hold no command at all: a file of random bytes has one per line, so only the first few are
  /// told one by one and the rest once at the end with their count; a file of nothing else is told as no chart.
  InvalidLines invalid;
  /// Lines that read as a header, a bar memo or a command.
  std::uint64_t chart_lines = 0;
  /// The body line being read names a header or a bar memo (whose fault was told): it is no invalid line.
  bool header_line = false;
};

namespace score_zscf_loader {

/// Reads, decodes and loads a ZSCF file, then adds bar starts and times the chips. Only an unreadable file
/// fails.
vxk::Result<ZscfScore> load_from_file(const std::filesystem::path& path);

/// Loads decoded ZSCF text: every fault is logged and skipped, and chips beyond `kMaxChips` are dropped with
/// a warning naming `path`. Lines with no command are counted in `invalid_lines`. The chips are neither sorted
/// nor timed.
ZscfScore load_from_text(std::string_view text, const std::filesystem::path& path = {});

/// Reads one body line (trimmed, without its comment) into the context. A command without "=" ends the line
/// early and is returned as an error. A line that names no known command is counted as invalid.
vxk::Result<void> load_body_line(ZscfLoadContext& context, std::string_view line);

/// The leading run of digits and points of `text` (empty when it begins with neither).
std::string_view leading_number(std::string_view text);

}  // namespace score_zscf_loader
}  // namespace zscformat::score::v007
