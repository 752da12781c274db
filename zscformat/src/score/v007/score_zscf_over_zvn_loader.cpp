/*
 * Decides which loader reads a chart, and finishes ZVN files that carry the marker.
 * ZscfScore::from_file dispatches on the lower-case extension; a "zvn" file is first probed by
 * is_zscf_over_zvn, which reads just the head of the file. A marked file goes through the ordinary
 * ZVN loader, and its timed chips are then rewritten in place from the kRemaps table.
 */
#include "score/v007/score_zscf_over_zvn_loader.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/outside_file.hpp>
#include "score/v007/score_zscf_loader.hpp"
#include "score/v007/score_zvn_loader.hpp"
#include "utils.hpp"

namespace zscformat::score::v007 {
namespace {

constexpr std::string_view kTarget = "zscformat::score::v007::score_zscf_over_zvn_loader";
constexpr std::string_view kDispatchTarget = "zscformat::score::v007::score";

struct Remap {
  ChipKind kind;
  std::int32_t first;  // object code range, inclusive
  std::int32_t last;
  ChipKind new_kind;
  std::int32_t base;
};

// Each range is eight codes wide and its base is one below the first code, so the volume comes out
// as 1 to 8. A LeftCrash chip with code 400 becomes a Splash of volume 400 - 395 = 5.
constexpr std::array<Remap, 12> kRemaps = {{
    {ChipKind::LeftCrash, 396, 403, ChipKind::Splash, 395},
    {ChipKind::Ride, 332, 339, ChipKind::Ride_Cup, 331},
    {ChipKind::HiHat_Open, 88, 95, ChipKind::HiHat_HalfOpen, 87},
    {ChipKind::Snare, 116, 123, ChipKind::Snare_OpenRim, 115},
    {ChipKind::Snare, 124, 131, ChipKind::Snare_ClosedRim, 123},
    {ChipKind::Snare, 132, 139, ChipKind::Snare_Ghost, 131},
    {ChipKind::Tom1, 188, 195, ChipKind::Tom1_Rim, 187},
    {ChipKind::Tom2, 224, 231, ChipKind::Tom2_Rim, 223},
    {ChipKind::Tom3, 260, 267, ChipKind::Tom3_Rim, 259},
    {ChipKind::RightCrash, 360, 367, ChipKind::China, 359},
    {ChipKind::SE1, 44, 51, ChipKind::LeftCymbal_Mute, 43},
    {ChipKind::SE2, 296, 303, ChipKind::RightCymbal_Mute, 295},
}};

constexpr std::string_view kMarker = "zscf over zvn";

}  // namespace

bool is_zscf_over_zvn(const std::filesystem::path& path) {
  // Only the first line is looked at; the file is named from outside, so it is opened as one.
  const auto bytes = vxk::read_outside_file_head(path, vxk::OutsideFileKind::Chart, 128);
  if (!bytes) {
    vxk::log::error(kTarget, "{}", bytes.error().message());
    return false;
  }
  // The head is cut at 128 bytes, so the marker has to end within them to be found.
  auto head = decode_chart_text(std::string_view(*bytes));
  std::string_view line = std::string_view(head.text).substr(0, head.text.find('\n'));
  if (line.empty()) return false;
  auto mark = line.find('#');
  // A ";" counts only when the line has no "#" at all; in "; a # b" the text after "#" is what is
  // compared.
  if (mark == std::string_view::npos) mark = line.find(';');
  if (mark == std::string_view::npos) return false;
  auto rest = line.substr(mark + 1);
  if (rest.empty()) return false;
  return ascii_lower(trim_whitespace(rest)).starts_with(kMarker);
}

namespace score_zscf_over_zvn_loader {

vxk::Result<ZscfScore> load_from_file(const std::filesystem::path& path) {
  auto score = score_zvn_loader::load_from_file(path, ZvnDialect::Zvn);
  if (!score) return score;
  for (auto& chip : score->chips) {
    for (const auto& remap : kRemaps) {
      if (chip.kind == remap.kind && chip.wav_id >= remap.first && chip.wav_id <= remap.last) {
        chip.kind = remap.new_kind;
        // This replaces the volume the ZVN loader gave the chip, including one taken from #VOLUME.
        // The wav_id stays, so the chip still refers to the same WAV.
        chip.volume = chip.wav_id - remap.base;
        break;
      }
    }
  }
  return score;
}

}  // namespace score_zscf_over_zvn_loader

vxk::Result<ZscfScore> ZscfScore::from_file(const std::filesystem::path& path) {
  std::string extension = lower_extension(path);
  if (extension == "zvn") {
    if (is_zscf_over_zvn(path)) {
      vxk::log::debug(kDispatchTarget, "譜面種別: ZSCFoverZVN");
      return score_zscf_over_zvn_loader::load_from_file(path);
    }
    vxk::log::debug(kDispatchTarget, "譜面種別: ZVN");
    return score_zvn_loader::load_from_file(path, ZvnDialect::Zvn);
  }
  if (extension == "zscf") {
    vxk::log::debug(kDispatchTarget, "譜面種別: ZSCF");
    return score_zscf_loader::load_from_file(path);
  }
  vxk::log::debug(kDispatchTarget, "譜面種別: その他");
  // The other extensions, unknown ones included, reach the ZVN loader, which picks the dialect
  // itself.
  return score_zvn_loader::load_from_file(path, ZvnDialect::FromExtension);
}

}  // namespace zscformat::score::v007
