#include "common/play_movies.hpp"

#include "common/play_info_parts.hpp"

namespace zorvan_stages::common {

using zorvan_core::song_and_score::AviManager;

void work_on_movies(const vxk::RwLockEx<zorvan_core::play_info::PlayInfo>& play_info,
                    const std::function<TakenMovies(AviManager&)>& take,
                    const std::function<void(TakenMovies&)>& work) {
  TakenMovies taken;
  {
    const auto info_guard = play_info.read();
    taken = take(*parts_of(info_guard).avi_manager.write());
  }
  if (taken.empty()) return;
  work(taken);
  TakenMovies left;
  {
    const auto info_guard = play_info.read();
    left = parts_of(info_guard).avi_manager.write()->put_back(std::move(taken));
  }
  AviManager::dispose_taken(left);
}

void reset_all_movies(const vxk::RwLockEx<zorvan_core::play_info::PlayInfo>& play_info) {
  work_on_movies(
      play_info, [](AviManager& manager) { return manager.take_all(); }, &AviManager::reset_taken);
}

}  // namespace zorvan_stages::common
