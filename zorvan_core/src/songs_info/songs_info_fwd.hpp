#pragma once
// The song list's shared handle, for headers that only pass it on (the song trees hold it while they scan).
#include <memory>

#include <vxk/src/sync/rw_lock_ex.hpp>

namespace zorvan_core::songs_info {

struct SongsInfo;
using SharedSongsInfo = std::shared_ptr<vxk::RwLockEx<SongsInfo>>;

}  // namespace zorvan_core::songs_info
