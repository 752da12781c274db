// The thread "fast_update" on its own: start, requests and answers, a hit judged by its stamp while the loop
// runs, the move handshake with its time-out, and the end.
#include <gtest/gtest.h>

#include <chrono>

#include "support/play_fixture.hpp"

namespace zorvan_core::test {
namespace {

using namespace std::chrono_literals;
namespace pe = fu::play_event;

class FastUpdateThreadTest : public PlayFixture {
 protected:
  void TearDown() override {
    if (running && running->thread.joinable()) {
      static_cast<void>(running->requests.send(fu::PlayRequest::End));
      running->thread.join();
    }
    running.reset();
    PlayFixture::TearDown();
  }

  void spawn() {
    auto started = fu::spawn_fast_update(params);
    ASSERT_TRUE(started) << started.error().to_string();
    running.emplace(std::move(*started));
  }

  /// Collects the thread's messages until one of type T arrives; none within `timeout` gives nullopt.
  template <class T>
  std::optional<T> wait_for(std::chrono::milliseconds timeout = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<fu::PlayEvent> event;
      const auto status = running->events.recv_timeout(event, 20ms);
      if (status == fu::RecvStatus::Disconnected) return std::nullopt;
      if (status != fu::RecvStatus::Received) continue;
      received.push_back(*event);
      if (const auto* v = std::get_if<T>(&*event)) return *v;
    }
    return std::nullopt;
  }

  template <class T>
  std::size_t received_count() const {
    return static_cast<std::size_t>(
        std::count_if(received.begin(), received.end(), [](const auto& e) { return std::holds_alternative<T>(e); }));
  }

  std::optional<fu::FastUpdateThread> running;
  std::vector<fu::PlayEvent> received;
};

TEST_F(FastUpdateThreadTest, AnswersRequestsAndEndsOnAnyOtherValue) {
  add_chip(ChipKind::Snare, 100.0);
  start_play();
  *params->run_state->write() = fu::PlayRunState::Playing;  // the thread itself starts Stopped
  spawn();
  ASSERT_TRUE(wait_for<pe::Started>());
  EXPECT_TRUE(std::holds_alternative<pe::Started>(received.front()));
  EXPECT_EQ(*params->run_state->read(), fu::PlayRunState::Stopped);

  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(running->requests.send(fu::PlayRequest::Start));
    ASSERT_TRUE(wait_for<pe::PlayStarted>());
    EXPECT_EQ(*params->run_state->read(), fu::PlayRunState::Playing);
  }
  ASSERT_TRUE(wait_for<pe::HiHatPosition>());  // steps run
  ASSERT_TRUE(running->requests.send(fu::PlayRequest::Stop));
  ASSERT_TRUE(wait_for<pe::Stopped>());
  EXPECT_EQ(*params->run_state->read(), fu::PlayRunState::Stopped);

  ASSERT_TRUE(running->requests.send(static_cast<fu::PlayRequest>(7)));
  ASSERT_TRUE(wait_for<pe::Ended>());
  running->thread.join();
  std::optional<fu::PlayEvent> after;
  EXPECT_EQ(running->events.try_recv(after), fu::RecvStatus::Disconnected);
}

TEST_F(FastUpdateThreadTest, HitIsJudgedByItsStampWhileTheLoopRuns) {
  add_chip(ChipKind::Snare, 1.0);
  add_chip(ChipKind::Snare, 50.0);
  start_play();
  timer->set(0.5);
  spawn();
  ASSERT_TRUE(running->requests.send(fu::PlayRequest::Start));
  ASSERT_TRUE(wait_for<pe::PlayStarted>());
  // The clock stands a little after the chip: the hit's stamp, 20 ms early, decides.
  timer->set(1.03);
  tap(vk::Snare, 0.98);
  const auto judgement = wait_for<pe::Judgement>();
  ASSERT_TRUE(judgement);
  EXPECT_NEAR(judgement->time_difference, -0.02, 1e-9);
  EXPECT_EQ(judgement->judgement, static_cast<std::uint8_t>(zorvan_core::判定種別::Perfect));
  EXPECT_EQ(received_count<pe::LaneHit>(), 1u);
}

TEST_F(FastUpdateThreadTest, MoveToBarWaitsForItsCompletionAtMostTheMoveTimeOut) {
  add_chip(ChipKind::Snare, 3.0, 1);
  add_chip(ChipKind::Snare, 50.0, 2);
  start_play();
  timer->set(0.5);
  EXPECT_EQ(params->move_timeout, vxk::Duration::from_secs(5));  // the program's wait
  params->move_timeout = vxk::Duration::from_millis(300);
  spawn();
  ASSERT_TRUE(running->requests.send(fu::PlayRequest::Start));
  ASSERT_TRUE(wait_for<pe::PlayStarted>());

  tap(vk::SeekForward, 0.5);
  auto move = wait_for<pe::MoveToBar>();
  ASSERT_TRUE(move);
  EXPECT_EQ(move->bar, 1);
  EXPECT_EQ(move->loop_jump, 0u);
  move->completion->set();
  ASSERT_TRUE(wait_for<pe::HiHatPosition>());  // steps go on at once

  // Left unanswered: the loop goes on once the time-out has passed, and the move is not sent again. The wait
  // starts when the move is sent, which a busy machine may show this thread later: it is timed from the tap.
  const auto asked = std::chrono::steady_clock::now();
  tap(vk::SeekBackward, 0.6);
  move = wait_for<pe::MoveToBar>();
  ASSERT_TRUE(move);
  EXPECT_EQ(move->bar, -1);
  received.clear();
  ASSERT_TRUE(wait_for<pe::HiHatPosition>());
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 300ms);
  EXPECT_EQ(received_count<pe::MoveToBar>(), 0u);
  ASSERT_TRUE(running->requests.send(fu::PlayRequest::Stop));
  EXPECT_TRUE(wait_for<pe::Stopped>());
  EXPECT_EQ(received_count<pe::MoveToBar>(), 0u);
}

TEST_F(FastUpdateThreadTest, OfTwoMovesInOneIterationOnlyTheLaterIsSent) {
  add_chip(ChipKind::Snare, 3.0, 1);
  add_chip(ChipKind::Snare, 50.0, 4);
  start_play();
  timer->set(2.5);
  spawn();
  ASSERT_TRUE(running->requests.send(fu::PlayRequest::Start));
  ASSERT_TRUE(wait_for<pe::PlayStarted>());
  {
    // The poll waits for the key assignment: both presses land in one iteration.
    auto hold = key_config->write();
    tap(vk::SeekForward, 2.5);
    tap(vk::SeekBackward, 2.5);
  }
  const auto move = wait_for<pe::MoveToBar>();
  ASSERT_TRUE(move);
  EXPECT_EQ(move->bar, 0);  // the backward seek from bar 1, queued after the forward one
  move->completion->set();
  ASSERT_TRUE(wait_for<pe::HiHatPosition>());
  EXPECT_FALSE(wait_for<pe::MoveToBar>(300ms));
}

}  // namespace
}  // namespace zorvan_core::test
