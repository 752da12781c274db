#pragma once
// The song list: every song found in the song folders and every chart by its 64-bit key.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include <vxk/core/serial.hpp>
#include <vxk/sync/rw_lock_ex.hpp>
#include <zorvan_core/song_and_score/song.hpp>

namespace zorvan_core::songs_info {

struct SongsInfo {
  /// Song serial to the song; the list owns its songs.
  std::unordered_map<vxk::Serial, std::shared_ptr<vxk::RwLockEx<song_and_score::Song>>> songs;
  /// Chart key to the chart; a later chart with the same key replaces the earlier one.
  std::unordered_map<std::uint64_t, song_and_score::WeakScore> scores;
};

using SharedSongsInfo = std::shared_ptr<vxk::RwLockEx<SongsInfo>>;

}  // namespace zorvan_core::songs_info
