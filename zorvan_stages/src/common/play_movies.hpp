#pragma once
// The play's movies worked on by the movie thread, with no lock held: opening a movie file and waiting for a
// decode thread take their time on a slow disk or a busy machine, the frame thread never waits for them, and
// the play thread reads the play information all the time.
#include <cstdint>
#include <functional>
#include <string>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/play_info.hpp>

namespace zorvan_stages::common {

using TakenMovies = zorvan_core::song_and_score::AviManager::TakenMovies;

/// Hands the movie thread (`context.movie_jobs`, after the work asked before) a job: it takes the movies
/// `take` chooses out of the play's movie manager (under the play information's read lock), runs `work` on
/// them with no lock held and puts them back; a movie replaced meanwhile is disposed, also with no lock held.
/// Gives the job's number, for `MovieJobs::finished`.
std::uint64_t work_on_movies(const zorvan_core::app_context::AppContext& context, std::string name,
                             std::function<TakenMovies(zorvan_core::song_and_score::AviManager&)> take,
                             std::function<void(TakenMovies&)> work);

/// Rewinds every movie of the play (each file is opened again), on the movie thread.
std::uint64_t reset_all_movies(const zorvan_core::app_context::AppContext& context);

}  // namespace zorvan_stages::common
