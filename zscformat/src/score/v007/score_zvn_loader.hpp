#pragma once
// The ZVN chart reader, which also reads the related text charts gda, g2d, bms and bme.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <zscformat/src/score/v007/score.hpp>

namespace zscformat::score::v007 {

enum class ZvnDialect : std::uint8_t {
  Zvn = 0,
  Gda = 1,
  G2d = 2,
  Bms = 3,
  Bme = 4,
  /// Not a dialect: asks `load_from_file` to choose one from the file's extension.
  FromExtension = 5,
};

/// The dialect of a lower-cased file extension ("gda" → Gda); Zvn for any other.
ZvnDialect dialect_by_extension(std::string_view lower_extension);

namespace score_zvn_loader {

/// Reads and decodes a chart file and loads it. Only an unreadable file fails.
vxk::Result<ZscfScore> load_from_file(const std::filesystem::path& path, ZvnDialect dialect);

/// Loads decoded chart text of a dialect (Zvn to Bme); `path` names the chart and gives its folder. Every
/// fault is logged and skipped; the result is complete, sorted and timed.
ZscfScore load_from_text(std::string_view text, const std::filesystem::path& path, ZvnDialect dialect);

}  // namespace score_zvn_loader
}  // namespace zscformat::score::v007
