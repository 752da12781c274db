#pragma once
// The movies of the chart being played, one video player per AVI id; the play stage starts, pauses, resumes,
// stops and rewinds them, the play-screen entities draw their frames.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/graphics/video/video_player.hpp>

namespace zorvan_core::song_and_score {

class AviMovie {
 public:
  AviMovie(vxk::MaskablePath path, std::uint32_t id, double speed);

  /// Plays from `position` (the player's clock reads it now; the file decodes from position × speed). Without a
  /// player nothing happens.
  void play(vxk::Duration position);
  /// Stops a playing player and opens the file again (a failure leaves the movie without a player).
  void reset();
  void dispose();

  const vxk::MaskablePath& path() const noexcept { return path_; }
  std::uint32_t id() const noexcept { return id_; }
  double speed() const noexcept { return speed_; }
  bool disposed() const noexcept { return disposed_; }
  /// Absent when the file could not be opened.
  vxk::graphics::video::VideoPlayer* player() noexcept { return player_ ? &*player_ : nullptr; }

 private:
  friend class AviManager;
  void check_disposed() const;
  /// The player over the file, or none (logged) when it cannot be opened.
  static std::optional<vxk::graphics::video::VideoPlayer> create_player(const vxk::MaskablePath& path, double speed);

  vxk::MaskablePath path_;
  std::optional<vxk::graphics::video::VideoPlayer> player_;
  double speed_;
  std::uint32_t id_;
  bool disposed_ = false;
};

class AviManager {
 public:
  static AviManager new_() { return AviManager{}; }

  /// Registers one AVI id, replacing a movie registered under it before.
  void load_score_movies(std::uint32_t avi_id, const vxk::MaskablePath& path, double speed);
  /// Pauses the playing movies and remembers them for `resume_all`.
  void pause_all();
  /// Resumes the movies the latest `pause_all` paused.
  void resume_all();
  /// Stops the playing movies (paused ones stay paused) and forgets the paused list.
  void stop_all();
  using TakenMovies = std::vector<std::unordered_map<std::uint32_t, AviMovie>::node_type>;
  /// For a manager that others share, the work that opens files or waits for decode threads is done on
  /// movies taken out under the manager's lock, with no lock held, and `put_back` returns them under the
  /// lock again. `stop_all` so: the playing movies are taken out and the paused list forgotten, and
  /// `stop_taken` waits for their decode threads.
  TakenMovies take_playing();
  static void stop_taken(TakenMovies& taken);
  /// The movies registered under `ids` (unknown ids are skipped).
  TakenMovies take(std::span<const std::uint32_t> ids);
  /// Movies registered meanwhile under the same ids stay, and every taken movie stays out when the manager
  /// has been disposed meanwhile: those are returned, for `dispose_taken` with no lock held.
  [[nodiscard]] TakenMovies put_back(TakenMovies taken);
  static void dispose_taken(TakenMovies& taken);
  /// Takes every movie out (and forgets the paused list), for disposing or rewinding them with no lock held.
  TakenMovies take_all();
  /// Rewinds taken movies (each opens its file again).
  static void reset_taken(TakenMovies& taken);
  void dispose();

  std::unordered_map<std::uint32_t, AviMovie>& movies();
  const std::vector<std::uint32_t>& paused_ids() const noexcept { return paused_ids_; }
  bool disposed() const noexcept { return disposed_; }

 private:
  void check_disposed() const;

  std::vector<std::uint32_t> paused_ids_;
  std::unordered_map<std::uint32_t, AviMovie> movies_;
  bool disposed_ = false;
};

}  // namespace zorvan_core::song_and_score
