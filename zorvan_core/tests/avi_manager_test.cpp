#include "song_and_score/avi_manager.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace {

using namespace zorvan_core::song_and_score;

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
  // Every reset tries the file again.
  manager.reset_all();
  EXPECT_EQ(log.count("動画の生成に失敗しました。"), 2u);
  manager.reset(99);  // unknown: ignored
  EXPECT_EQ(log.count("動画の生成に失敗しました。"), 2u);
}

TEST(AviManager, RegisteringAnIdTwiceKeepsTheSecond) {
  zorvan_core::test::LogCapture log;
  auto manager = AviManager::new_();
  manager.reset_all();  // no movies: nothing happens
  manager.load_score_movies(1, vxk::MaskablePath("/nonexistent/a.avi"), 1.0);
  manager.load_score_movies(1, vxk::MaskablePath("/nonexistent/b.avi"), 0.5);
  ASSERT_EQ(manager.movies().size(), 1u);
  EXPECT_EQ(manager.movies().at(1).path().unmasked(), "/nonexistent/b.avi");
  EXPECT_EQ(manager.movies().at(1).speed(), 0.5);
}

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
