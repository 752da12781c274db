#pragma once
// The content key of a chart file (the stores' primary key of a chart), and the key of the chart file that a
// stored row names, as the upgrades that add the key compute it.
#include <cstdint>
#include <optional>
#include <string_view>

#include <vxk/src/core/error.hpp>

namespace zorvan_core::stored::db_common {

/// The 64-bit identity of a chart file's contents: XXH32 with two seeds, high and low half. The path is the
/// file's text form (`vxk::path_to_text`), used as given (no folder variable is expanded); a read failure is
/// returned unchanged.
vxk::Result<std::uint64_t> compute_score_key(std::string_view path);

/// The key of bytes already in memory (what compute_score_key hashes after reading the file).
std::uint64_t score_key_of_bytes(std::string_view bytes);

/// Nothing when no file exists at the path (taken exactly as stored); the key when it reads; a file that
/// exists but cannot be read is logged ("主キーの生成に失敗しました。" and the error) and its error returned.
vxk::Result<std::optional<std::int64_t>> key_of_stored_chart(std::string_view path, std::string_view log_target);

}  // namespace zorvan_core::stored::db_common
