/*
 * Keeps a map from AVI id to movie and applies play, pause, stop and rewind to the movies in it. A
 * movie whose file could not be opened stays in the map without a player, so the map-wide
 * operations test for a player before using one. Slow work can be split in three: nodes are
 * extracted from the map, worked on by the static functions, which touch no manager state, and
 * then handed to put_back or dispose_taken. The paused list holds ids, not pointers, so movies may
 * be replaced or taken out between pausing and resuming.
 */
#include "song_and_score/avi_manager.hpp"

#include <iterator>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/video/file_video_clip.hpp>

namespace zorvan_core::song_and_score {

namespace {
constexpr std::string_view kTarget = "zorvan_core::song_and_score::avi_manager";
using vxk::graphics::video::VideoPlayer;
using vxk::graphics::video::VideoPlayState;
}  // namespace

// The path member is declared before the player, so it is already filled when create_player reads
// it. The speed member is declared after the player, which is why the parameter is passed here.
AviMovie::AviMovie(vxk::MaskablePath path, std::uint32_t id, double speed)
    : path_(std::move(path)), player_(create_player(path_, speed)), speed_(speed), id_(id) {}

std::optional<VideoPlayer> AviMovie::create_player(const vxk::MaskablePath& path, double speed) {
  // Only a regular file reaches the decoder, which would wait on a FIFO for good (a refusal is logged).
  if (!vxk::check_outside_file(path.unmasked(), vxk::OutsideFileKind::Movie)) {
    vxk::log::error(kTarget, "動画の生成に失敗しました。[{}]", path.masked());
    return std::nullopt;
  }
  auto clip = vxk::graphics::video::MediaFoundationVideoClip::create(path.unmasked());
  if (!clip) {
    vxk::log::error(kTarget, "動画の生成に失敗しました。[{}]", path.masked());
    return std::nullopt;
  }
  std::optional<VideoPlayer> player;
  player.emplace(std::move(*clip), speed);
  return player;
}

void AviMovie::check_disposed() const {
  if (disposed_) vxk::panic_disposed();
}

void AviMovie::play(vxk::Duration position) {
  check_disposed();
  if (player_) static_cast<void>(player_->play(position));
}

void AviMovie::reset() {
  check_disposed();
  if (player_ && player_->play_state() == VideoPlayState::Playing) player_->stop();
  // The old player is disposed before the file is opened again, so the two never exist side by
  // side. A player that is not playing skips the stop and is only disposed.
  if (player_) player_->dispose();
  player_.reset();
  player_ = create_player(path_, speed_);
}

void AviMovie::dispose() {
  check_disposed();
  if (player_) player_->dispose();
  player_.reset();
  disposed_ = true;
}

void AviManager::check_disposed() const {
  if (disposed_) vxk::panic_disposed();
}

std::unordered_map<std::uint32_t, AviMovie>& AviManager::movies() {
  check_disposed();
  return movies_;
}

void AviManager::load_score_movies(std::uint32_t avi_id, const vxk::MaskablePath& path, double speed) {
  check_disposed();
  // The file is opened before the old entry is touched. A movie that fails to open still replaces
  // the old one, leaving the id registered without a player.
  AviMovie movie(path, avi_id, speed);
  const auto it = movies_.find(avi_id);
  if (it != movies_.end()) {
    // The replaced movie's decoder ends with it.
    if (!it->second.disposed()) it->second.dispose();
    // The erase is needed because emplace leaves an existing key as it is, which would throw the
    // new movie away.
    movies_.erase(it);
  }
  movies_.emplace(avi_id, std::move(movie));
}

void AviManager::pause_all() {
  check_disposed();
  // The list is rebuilt on each call from the movies playing now. With 3 and 5 playing and 7
  // already paused it holds 3 and 5, so resume_all leaves 7 paused.
  paused_ids_.clear();
  for (auto& [id, movie] : movies_) {
    movie.check_disposed();
    if (movie.player_ && movie.player_->play_state() == VideoPlayState::Playing) {
      movie.player_->pause();
      paused_ids_.push_back(movie.id_);
    }
  }
}

void AviManager::resume_all() {
  check_disposed();
  for (const auto id : paused_ids_) {
    const auto it = movies_.find(id);
    if (it != movies_.end() && it->second.player_) it->second.player_->resume();
  }
}

void AviManager::stop_all() {
  check_disposed();
  paused_ids_.clear();
  for (auto& [id, movie] : movies_) {
    if (movie.player_ && movie.player_->play_state() == VideoPlayState::Playing) movie.player_->stop();
  }
}

AviManager::TakenMovies AviManager::take_playing() {
  check_disposed();
  paused_ids_.clear();
  TakenMovies taken;
  for (auto it = movies_.begin(); it != movies_.end();) {
    // Extracting a node invalidates the iterator to it but no other, so the successor is fetched
    // first.
    const auto next = std::next(it);
    if (it->second.player_ && it->second.player_->play_state() == VideoPlayState::Playing) {
      taken.push_back(movies_.extract(it));
    }
    it = next;
  }
  return taken;
}

void AviManager::stop_taken(TakenMovies& taken) {
  // The player is used without a test, so this accepts only nodes from take_playing, which picks
  // movies that have one; take and take_all may also return movies without a player.
  for (auto& node : taken) node.mapped().player_->stop();
}

AviManager::TakenMovies AviManager::take(std::span<const std::uint32_t> ids) {
  check_disposed();
  TakenMovies taken;
  for (const auto id : ids) {
    // An id listed twice yields an empty node the second time and is skipped. The paused list is
    // left alone, so a movie put back under its id can still be resumed.
    if (auto node = movies_.extract(id)) taken.push_back(std::move(node));
  }
  return taken;
}

AviManager::TakenMovies AviManager::put_back(TakenMovies taken) {
  TakenMovies left;
  for (auto& node : taken) {
    // Disposal is an expected outcome here, so it is tested instead of stopping the program. The
    // key is tested before inserting because a refused insert would hand the node back in its
    // result, where it would be destroyed at once. If 3 and 5 were taken and 5 was registered
    // anew, 3 goes back in and the old 5 is returned.
    if (!disposed_ && !movies_.contains(node.key())) {
      movies_.insert(std::move(node));
    } else {
      left.push_back(std::move(node));
    }
  }
  return left;
}

void AviManager::dispose_taken(TakenMovies& taken) {
  for (auto& node : taken) {
    // A second dispose of a movie stops the program, hence the test.
    if (!node.mapped().disposed()) node.mapped().dispose();
  }
  taken.clear();
}

AviManager::TakenMovies AviManager::take_all() {
  check_disposed();
  paused_ids_.clear();
  TakenMovies taken;
  while (!movies_.empty()) taken.push_back(movies_.extract(movies_.begin()));
  return taken;
}

void AviManager::reset_taken(TakenMovies& taken) {
  for (auto& node : taken) node.mapped().reset();
}

void AviManager::dispose() {
  check_disposed();
  for (auto& [id, movie] : movies_) movie.dispose();
  movies_.clear();
  disposed_ = true;
}

}  // namespace zorvan_core::song_and_score
