#pragma once
// The play information's parts under its outer read lock: each part has a lock of its own, so a holder of the
// outer read lock may write a part under that part's lock (the outer write lock is only for the whole record).
#include <zorvan_core/src/play_info.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace zorvan_stages::common {

template <class Guard>
zorvan_core::play_info::PlayInfo& parts_of(const Guard& outer_read) {
  return const_cast<zorvan_core::play_info::PlayInfo&>(*outer_read);
}

}  // namespace zorvan_stages::common
