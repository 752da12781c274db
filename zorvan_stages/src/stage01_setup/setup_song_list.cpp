#include "stage01_setup/setup_song_list.hpp"

#include <vxk/core/log.hpp>

namespace zorvan_stages::stage01_setup {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage01_setup::setup_song_list";

}  // namespace

// JOIN: the song list service (its list, cache file and background updater) is not part of the program yet;
// its stand-ins hold no songs and run no thread, so there is nothing to restore, rebuild or queue.
void start_paused_background_update(zorvan_core::app_context::AppContext&) {}

void resume_background_update(zorvan_core::app_context::AppContext&, bool) {}

bool restore_song_list(zorvan_core::app_context::AppContext&) {
  vxk::log::info(kTarget, "曲キャッシュファイルは存在していません。");
  return false;
}

void rebuild_song_list(const RebuildInputs& inputs) {
  inputs.progress_lines->write()->push_back("Started to rebuild the song list.");
  inputs.progress_lines->write()->push_back("");
}

std::pair<std::size_t, std::size_t> song_list_counts(zorvan_core::app_context::AppContext&) { return {0, 0}; }

}  // namespace zorvan_stages::stage01_setup
