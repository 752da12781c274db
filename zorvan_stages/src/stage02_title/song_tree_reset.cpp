#include "stage02_title/title_stage.hpp"

namespace zorvan_stages::stage02_title {

// JOIN: the song list service is not part of the program yet; its stand-in holds no trees.
void reset_song_trees(zorvan_core::app_context::SongsInfo&) {}

}  // namespace zorvan_stages::stage02_title
