#pragma once
// The setup stage's side of the song list service: the background updater started paused and resumed, the
// song list restored from its cache file or rebuilt from the song folders.
#include <cstddef>
#include <utility>

#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_stages/src/stage01_setup/setup_workers.hpp>

namespace zorvan_stages::stage01_setup {

/// Starts the background updater's thread and pauses it at once.
void start_paused_background_update(zorvan_core::app_context::AppContext& context);
/// Queues the child nodes of the first song tree's root with the background updater (first, last, second,
/// second to last, …) when `queue_nodes`, then resumes it.
void resume_background_update(zorvan_core::app_context::AppContext& context, bool queue_nodes);
/// Reads "$(AppData)/songs.msgpack" and puts its song list in place of the application's, with fresh
/// rating-order and find trees; false (logged) when the file is missing or does not read.
bool restore_song_list(zorvan_core::app_context::AppContext& context);
/// The rebuild of the song list and its cache, with the console's progress lines.
void rebuild_song_list(const RebuildInputs& inputs);
/// Number of songs and of charts in the application's song list.
std::pair<std::size_t, std::size_t> song_list_counts(zorvan_core::app_context::AppContext& context);

}  // namespace zorvan_stages::stage01_setup
