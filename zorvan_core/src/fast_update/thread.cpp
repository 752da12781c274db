// The loop of the thread "fast_update": requests, input poll, pending move, pacing, step.
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/thread.hpp>
#include <zorvan_core/src/trace/trace_provider.hpp>
#include <zscformat/src/utils.hpp>

#include "fast_update/fast_update.hpp"

namespace zorvan_core::fast_update {

namespace {

constexpr std::string_view kLogTarget = "zorvan_core::fast_update";
constexpr std::string_view kDisconnected = "メインスレッドからの連絡事項の受信チャネルが切断されました。";
constexpr auto kPacing = std::chrono::milliseconds(1);
/// The shortest pause of a step that is behind its pace: the thread runs at a real-time priority where the
/// system allows it, and must leave the core to others even when its steps take longer than the pace.
constexpr auto kLeastPause = std::chrono::microseconds(200);
constexpr auto kStoppedSleep = std::chrono::milliseconds(200);

/// Polls the drum input and writes one trace event per polled raw event.
void poll_input(const FastUpdateParams& params) {
  const auto key_config_lock = vxk::upgrade_weak_or_panic(params.key_config);
  const auto drums_lock = vxk::upgrade_weak_or_panic(params.drums_input_system);
  const auto drums = drums_lock->read();
  drums->update(*key_config_lock);
  // What was polled is read back only for a trace listener: this runs on every step of the play thread.
  if (!vxk::log::trace_enabled()) return;
  const auto input_system_lock = vxk::upgrade_weak_or_panic(drums->input_system());
  const auto input_system = input_system_lock->read();
  const auto polled_lock = vxk::upgrade_weak_or_panic(input_system->last_polled_events());
  const auto polled = polled_lock->read();
  for (const auto& event : *polled) {
    zorvan_core::trace::Zorvan_Etw_Logger::fast_update(
        "Polling", fmt::format("{}, {}", event.key.debug_text(), vxk::input::name_of(event.state)));
  }
}

/// The thread body: runs until `End` or a disconnected request channel.
void fast_update_main(std::shared_ptr<FastUpdateParams> params, Sender<PlayEvent> sender,
                      Receiver<PlayRequest> receiver) {
  *params->run_state->write() = PlayRunState::Stopped;

  // The thread's share of the scheduler for a game: a raised priority and timer slack of 1 ns, so that the
  // 1-ms pacing wait wakes on time. Without them (a user the system grants neither) the play still runs;
  // the helper says so in the log.
  static_cast<void>(vxk::raise_current_thread_priority(vxk::ThreadPriority::Game));
  static_cast<void>(sender.send(play_event::Started{}));
  vxk::log::info(kLogTarget, "高頻度進行スレッドを起動しました。");
  {
    const auto play_info = vxk::upgrade_weak_or_panic(params->play_info);
    const auto info = play_info->read();
    if (info->zscf_score) {
      const auto chart = info->zscf_score->read();
      // A chart's own texts are quoted cut, their control codes written out.
      vxk::log::info(kLogTarget, "演奏曲: 「{}」, {}", zscformat::logged_text(chart->title),
                     zscformat::logged_text(chart->artist));
    }
  }

  FastUpdateContext context(std::move(sender), std::move(receiver), params);
  vxk::ManualResetEvent never_set(false);
  auto pacing_deadline = std::chrono::steady_clock::now();

  while (true) {
    std::optional<PlayRequest> request;
    switch (context.request_receiver.try_recv(request)) {
      case RecvStatus::Received:
        if (*request == PlayRequest::Start) {
          *params->run_state->write() = PlayRunState::Playing;
          context.send(play_event::PlayStarted{});
          continue;
        }
        if (*request == PlayRequest::Stop) {
          *params->run_state->write() = PlayRunState::Stopped;
          context.send(play_event::Stopped{});
          continue;
        }
        vxk::log::info(kLogTarget, "終了要請を受領しました。");
        context.send(play_event::Ended{});
        vxk::log::info(kLogTarget, "終了しました。");
        return;
      case RecvStatus::Disconnected:
        vxk::log::error(kLogTarget, "{}", kDisconnected);
        context.send(play_event::Error{std::string(kDisconnected)});
        return;
      case RecvStatus::Empty: break;
    }

    // The pacing wait comes before the poll rather than between the poll and the step, so that a hit is
    // judged about a millisecond sooner after its stamp. It lasts at most 1 ms and ends 1 ms after the
    // previous one ended, so that the time the poll and the step take does not slow the rate below 1 kHz.
    if (*params->run_state->read() != PlayRunState::Stopped) {
      const auto now = std::chrono::steady_clock::now();
      if (pacing_deadline > now) {
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(pacing_deadline - now).count();
        static_cast<void>(never_set.wait_timeout(vxk::Duration::from_nanos(static_cast<std::uint64_t>(wait))));
        pacing_deadline += kPacing;
      } else {
        static_cast<void>(never_set.wait_timeout(vxk::Duration::from_nanos(
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(kLeastPause).count()))));
        pacing_deadline = now + kPacing;
      }
    }

    poll_input(*params);

    std::optional<MoveRequest> move;
    {
      const auto moves = context.move_list.read();
      if (!moves->empty()) move = moves->back();
    }
    if (move) {
      context.move_list.write()->clear();
      auto completion = std::make_shared<vxk::ManualResetEvent>(false);
      context.send(play_event::MoveToBar{completion, move->bar, static_cast<std::uint8_t>(move->loop_jump)});
      if (!completion->wait_timeout(params->move_timeout)) {
        vxk::log::error(kLogTarget, "指定小節への移動依頼の完了通知がタイムアウトしました。");
        continue;
      }
    }

    if (*params->run_state->read() == PlayRunState::Stopped) {
      vxk::sleep_for(kStoppedSleep);
      continue;
    }
    const auto result = fast_update_step(context);
    if (result == StepResult::Continue) continue;
    context.send(result == StepResult::Finished ? PlayEvent(play_event::Finished{})
                                                : PlayEvent(play_event::Cancelled{}));
    *params->run_state->write() = PlayRunState::Stopped;
  }
}

}  // namespace

vxk::Result<FastUpdateThread> spawn_fast_update(std::shared_ptr<FastUpdateParams> params) {
  auto [event_sender, event_receiver] = make_channel<PlayEvent>();
  auto [request_sender, request_receiver] = make_channel<PlayRequest>();
  auto done = std::make_shared<vxk::ManualResetEvent>(false);
  auto body = [params = std::move(params), sender = std::make_shared<Sender<PlayEvent>>(std::move(event_sender)),
               receiver = std::make_shared<Receiver<PlayRequest>>(std::move(request_receiver)), done]() mutable {
    fast_update_main(std::move(params), std::move(*sender), std::move(*receiver));
    sender.reset();
    receiver.reset();
    done->set();
  };
  auto thread = vxk::spawn_thread("fast_update", std::move(body));
  if (!thread) return std::unexpected(thread.error());
  return FastUpdateThread{std::move(*thread), std::move(event_receiver), std::move(request_sender), std::move(done)};
}

}  // namespace zorvan_core::fast_update
