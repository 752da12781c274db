#pragma once
// One chart as the song list knows it, and the content key that identifies its file.
#include <cstdint>
#include <string_view>

#include <vxk/core/error.hpp>

namespace zorvan_core::song_and_score {

/// The 64-bit identity of a chart file's contents: XXH32 with two seeds, high and low half. The path text is
/// used as given (no folder variable is expanded); a read failure is returned unchanged.
vxk::Result<std::uint64_t> compute_score_key(std::string_view path);

/// The key of bytes already in memory (what compute_score_key hashes after reading the file).
std::uint64_t score_key_of_bytes(std::string_view bytes);

}  // namespace zorvan_core::song_and_score
