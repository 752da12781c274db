/*
 * Movie work runs in three steps inside one posted job: take the movies out under the locks, work
 * on them with no lock held, and put them back under the locks again. Rewinding is that same job
 * with every movie taken and AviManager's own reset as the work.
 */
#include "common/play_movies.hpp"

#include "common/play_info_parts.hpp"

namespace zorvan_stages::common {

using zorvan_core::song_and_score::AviManager;

std::uint64_t work_on_movies(const zorvan_core::app_context::AppContext& context, std::string name,
                             std::function<TakenMovies(AviManager&)> take, std::function<void(TakenMovies&)> work) {
  return context.movie_jobs->post(std::move(name),
                                  [play_info = context.play_info, take = std::move(take), work = std::move(work)] {
                                    TakenMovies taken;
                                    {
                                      const auto info_guard = play_info->read();
                                      // The manager's write guard is a temporary, so it ends with
                                      // this statement and the outer read guard ends with the
                                      // block.
                                      taken = take(*parts_of(info_guard).avi_manager.write());
                                    }
                                    if (taken.empty()) return;
                                    work(taken);
                                    // Declared outside the block so that what put_back returns is
                                    // disposed after both guards are gone.
                                    TakenMovies left;
                                    {
                                      const auto info_guard = play_info->read();
                                      left = parts_of(info_guard).avi_manager.write()->put_back(std::move(taken));
                                    }
                                    AviManager::dispose_taken(left);
                                  });
}

std::uint64_t reset_all_movies(const zorvan_core::app_context::AppContext& context) {
  return work_on_movies(
      context, "動画の巻き戻し", [](AviManager& manager) { return manager.take_all(); }, &AviManager::reset_taken);
}

}  // namespace zorvan_stages::common
