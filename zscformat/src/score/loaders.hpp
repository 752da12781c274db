#pragma once
// The chart readers of the model the program uses, by version-free names (see score.hpp).
#include <zscformat/src/score/score.hpp>
#include <zscformat/src/score/v007/score_zscf_loader.hpp>
#include <zscformat/src/score/v007/score_zscf_over_zvn_loader.hpp>
#include <zscformat/src/score/v007/score_zvn_loader.hpp>

namespace zscformat::score {
using v007::dialect_by_extension;
using v007::is_zscf_over_zvn;
using v007::ZscfLoadContext;
using v007::ZvnDialect;
namespace score_zscf_loader = v007::score_zscf_loader;
namespace score_zscf_over_zvn_loader = v007::score_zscf_over_zvn_loader;
namespace score_zvn_loader = v007::score_zvn_loader;
}  // namespace zscformat::score
