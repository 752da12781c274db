#pragma once
// The play's movies worked on with no lock held: opening a movie file and waiting for a decode thread take
// their time on a slow disk or a busy machine, and the play thread reads the play information all the time.
#include <functional>

#include <vxk/sync/rw_lock_ex.hpp>
#include <zorvan_core/play_info.hpp>

namespace zorvan_stages::common {

using TakenMovies = zorvan_core::song_and_score::AviManager::TakenMovies;

/// Takes the movies `take` chooses out of the play's movie manager (under the play information's read lock),
/// runs `work` on them with no lock held and puts them back; a movie replaced meanwhile is disposed, also
/// with no lock held.
void work_on_movies(const vxk::RwLockEx<zorvan_core::play_info::PlayInfo>& play_info,
                    const std::function<TakenMovies(zorvan_core::song_and_score::AviManager&)>& take,
                    const std::function<void(TakenMovies&)>& work);

/// Rewinds every movie of the play (each file is opened again).
void reset_all_movies(const vxk::RwLockEx<zorvan_core::play_info::PlayInfo>& play_info);

}  // namespace zorvan_stages::common
