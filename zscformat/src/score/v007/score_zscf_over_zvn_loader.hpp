#pragma once
// ZVN files written for the ZSCF chip set: recognised by a marker on their first line, loaded as ZVN and then
// given the ZSCF kinds and volumes their object codes stand for. Also the chart file dispatch.
#include <filesystem>

#include <vxk/src/core/error.hpp>
#include <zscformat/src/score/v007/score.hpp>

namespace zscformat::score::v007 {

/// True when the first line of the file carries "zscf over zvn" after its first "#" (or ";"). Any trouble
/// reading the file answers false.
bool is_zscf_over_zvn(const std::filesystem::path& path);

namespace score_zscf_over_zvn_loader {

/// Loads the file as ZVN, then remaps the chips whose object codes stand for ZSCF kinds.
vxk::Result<ZscfScore> load_from_file(const std::filesystem::path& path);

}  // namespace score_zscf_over_zvn_loader
}  // namespace zscformat::score::v007
