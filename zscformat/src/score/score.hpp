#pragma once
// The chart model the program uses, by version-free names: code outside the versioned folders names
// `zscformat::score::ZscfScore` and its kin, so a new model version changes these declarations, not every user.
#include <zscformat/src/score/v007/score.hpp>

namespace zscformat::score {
using v007::append_beat_and_bar_lines;
using v007::char_substring;
using v007::Chip;
using v007::chip_kind_name;
using v007::chip_sort_priority;
using v007::ChipCap;
using v007::ChipKind;
using v007::is_drum_kind;
using v007::kMaxBarLengthRatio;
using v007::kMaxBarNumber;
using v007::kMaxBpm;
using v007::kMaxChips;
using v007::next_chip_id;
using v007::parse_bar_number;
using v007::parse_base36_pair;
using v007::parse_hex_pair;
using v007::WavDefinition;
using v007::ZscfScore;
}  // namespace zscformat::score
