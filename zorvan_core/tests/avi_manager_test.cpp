/*
 * Movies are registered under ids in an `AviManager`, played, and moved out of it and back, to
 * check what happens to them on the way. The recurring path is take, then slow work on the taken
 * movies through a static function, then `put_back`, which returns the movies the manager did not
 * accept. The caller still holds those and disposes them itself. Paths that do not exist serve
 * where no decoding is needed; the playing tests write a real movie from the resources into a
 * temporary folder.
 */
#include "song_and_score/avi_manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_resources/src/assets.hpp>

#include <vxk/tests/support/blocking_check.hpp>
#include <vxk/tests/support/temp_folder.hpp>
#include "support/log_capture.hpp"

namespace {

using namespace zorvan_core::song_and_score;

// A movie whose file cannot be opened is still registered, but its player stays null. Playing,
// pausing, resuming and stopping then do nothing, and no id is recorded as paused.
TEST(AviManager, MissingMovieIsLoggedOnceAndNeverPlays) {
  zorvan_core::test::LogCapture log;
  auto manager = AviManager::new_();
  const vxk::MaskablePath missing("/nonexistent/zorvan/movie.avi");
  manager.load_score_movies(3, missing, 1.0);
  EXPECT_EQ(log.count("error 動画の生成に失敗しました。[" + missing.masked() + "]"), 1u);
  auto& movie = manager.movies().at(3);
  EXPECT_EQ(movie.player(), nullptr);
  movie.play(vxk::Duration::from_secs(10));
  manager.pause_all();
  EXPECT_TRUE(manager.paused_ids().empty());
  manager.resume_all();
  manager.stop_all();
  // Every rewind tries the file again; an unknown id is skipped.
  const std::uint32_t ids[] = {3u, 99u};
  auto taken = manager.take(ids);
  ASSERT_EQ(taken.size(), 1u);
  AviManager::reset_taken(taken);
  EXPECT_TRUE(manager.put_back(std::move(taken)).empty());
  // One entry comes from loading and one from `reset_taken`; the calls between them add none.
  EXPECT_EQ(log.count("動画の生成に失敗しました。"), 2u);
}

// The second registration replaces the first instead of being refused, so both the path and the
// speed must be those of b.avi.
TEST(AviManager, RegisteringAnIdTwiceKeepsTheSecond) {
  zorvan_core::test::LogCapture log;
  auto manager = AviManager::new_();
  manager.load_score_movies(1, vxk::MaskablePath("/nonexistent/a.avi"), 1.0);
  manager.load_score_movies(1, vxk::MaskablePath("/nonexistent/b.avi"), 0.5);
  ASSERT_EQ(manager.movies().size(), 1u);
  EXPECT_EQ(manager.movies().at(1).path().unmasked(), "/nonexistent/b.avi");
  EXPECT_EQ(manager.movies().at(1).speed(), 0.5);
}

// Returns the path so that the call can stand inside the `MaskablePath` construction. The stream
// closes when the function returns, before the caller opens the file.
std::filesystem::path write_movie(const std::filesystem::path& path) {
  const auto bytes = zorvan_resources::asset_bytes("common/stage_movie.mp4");
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A seek stops the playing movies in three steps, so that their decode threads are waited for with no lock held.
TEST(AviManager, PlayingMoviesAreStoppedOutsideTheManager) {
  const vxk::test::TempFolder scratch("avi-manager-movie");
  const vxk::MaskablePath movie(write_movie(scratch.path() / "movie.mp4").string());
  using vxk::graphics::video::VideoPlayState;
  auto manager = AviManager::new_();
  // All three ids share one file, but only 1 and 3 are played below, so `take_playing` must leave
  // 2 behind.
  for (const std::uint32_t id : {1u, 2u, 3u}) manager.load_score_movies(id, movie, 1.0);
  manager.movies().at(1).play(vxk::Duration{});
  manager.movies().at(3).play(vxk::Duration{});
  ASSERT_EQ(manager.movies().at(1).player()->play_state(), VideoPlayState::Playing);

  auto taken = manager.take_playing();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(manager.movies().size(), 1u);  // the movie not playing stays
  AviManager::stop_taken(taken);
  // A movie registered meanwhile under a taken id stays; the taken one is let go.
  manager.load_score_movies(3, vxk::MaskablePath("/nonexistent/other.avi"), 0.5);
  // Id 1 is free and goes back in; id 3 now belongs to the newcomer, so the taken movie is handed
  // back. The manager then holds 1, 2 and the new 3, whose speed of 0.5 tells it from the taken
  // one's 1.0.
  auto left = manager.put_back(std::move(taken));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().key(), 3u);
  AviManager::dispose_taken(left);
  EXPECT_TRUE(left.empty());
  ASSERT_EQ(manager.movies().size(), 3u);
  EXPECT_EQ(manager.movies().at(1).player()->play_state(), VideoPlayState::Stopped);
  EXPECT_EQ(manager.movies().at(3).speed(), 0.5);

  // A manager disposed meanwhile takes nothing back and does not stop the program.
  manager.movies().at(1).play(vxk::Duration{});
  taken = manager.take_playing();
  ASSERT_EQ(taken.size(), 1u);
  AviManager::stop_taken(taken);
  manager.dispose();
  // Unlike `pause_all` or a second `dispose`, `put_back` accepts a disposed manager and returns
  // everything it was given.
  left = manager.put_back(std::move(taken));
  EXPECT_EQ(left.size(), 1u);
  AviManager::dispose_taken(left);
  EXPECT_TRUE(manager.disposed());
}

// Rewinding opens the file again: taken out of a shared manager, no lock is held meanwhile.
TEST(AviManager, RewindingOpensTheFilesWithNoLockHeld) {
  if (!vxk::sync::blocking_check_enabled()) GTEST_SKIP() << "optimised build: nothing is checked";
  // Collects the blocking reports from here on, so it must exist before the first operation on the
  // shared manager.
  vxk::test::BlockingCheckReports reports;
  const vxk::test::TempFolder scratch("avi-manager-rewind");
  const vxk::MaskablePath movie(write_movie(scratch.path() / "movie.mp4").string());
  // Registered before the manager is shared, as the loading does.
  auto manager = AviManager::new_();
  for (const std::uint32_t id : {1u, 2u}) manager.load_score_movies(id, movie, 1.0);
  vxk::RwLockEx<AviManager> shared(std::move(manager));

  shared.write()->movies().at(1).play(vxk::Duration{});
  AviManager::TakenMovies taken;
  const std::uint32_t ids[] = {1u, 7u};
  // The write guard is a temporary that ends with this statement, so the lock is already released
  // when `reset_taken` opens the files. Holding the guard in a variable would keep the manager
  // locked meanwhile.
  taken = shared.write()->take(ids);
  ASSERT_EQ(taken.size(), 1u);  // the unknown id is skipped
  EXPECT_EQ(shared.write()->movies().size(), 1u);
  AviManager::reset_taken(taken);
  EXPECT_TRUE(shared.write()->put_back(std::move(taken)).empty());
  using vxk::graphics::video::VideoPlayState;
  EXPECT_EQ(shared.write()->movies().at(1).player()->play_state(), VideoPlayState::Stopped);
  // `take_all` takes both movies although neither is playing at this point.
  taken = shared.write()->take_all();
  EXPECT_EQ(taken.size(), 2u);
  AviManager::reset_taken(taken);
  EXPECT_TRUE(shared.write()->put_back(std::move(taken)).empty());
  const auto made = reports.take();
  // The streamed `front()` is evaluated only when the expectation fails, so an empty list is never
  // read.
  EXPECT_TRUE(made.empty()) << made.front();
  AviManager::TakenMovies all = shared.write()->take_all();
  AviManager::dispose_taken(all);
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others. Each death statement
// runs in a child process, so the parent's manager stays merely disposed and can serve for the
// next check.
TEST(AviManagerDeathTest, DisposedManagerAndMovieStop) {
  zorvan_core::test::LogCapture log;
  auto manager = AviManager::new_();
  manager.load_score_movies(1, vxk::MaskablePath("/nonexistent/a.avi"), 1.0);
  manager.dispose();
  EXPECT_DEATH(manager.dispose(), "既に dispose されているぞ");
  EXPECT_DEATH(manager.pause_all(), "既に dispose されているぞ");
  EXPECT_DEATH(manager.load_score_movies(2, vxk::MaskablePath("/x.avi"), 1.0), "既に dispose されているぞ");
  AviMovie movie(vxk::MaskablePath("/nonexistent/c.avi"), 4, 1.0);
  movie.dispose();
  EXPECT_DEATH(movie.play(vxk::Duration{}), "既に dispose されているぞ");
  EXPECT_DEATH(movie.reset(), "既に dispose されているぞ");
}

}  // namespace
