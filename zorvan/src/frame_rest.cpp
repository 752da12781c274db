#include "frame_rest.hpp"

#include <algorithm>

namespace zorvan {
namespace {

/// Frames come a refresh period apart: a frame this much early still counts as due.
constexpr double kSlack = 0.008;

}  // namespace

bool FrameRest::may_rest(CurrentStage stage) {
  switch (stage) {
    case CurrentStage::Title:
    case CurrentStage::ModeSelect:
    case CurrentStage::SelectSong:
    case CurrentStage::Settings: return true;
    default: return false;
  }
}

bool FrameRest::draws(double now, const FrameSignals& signals) {
  const bool changed = !last_ || signals.stage != last_->stage || signals.client != last_->client ||
                       signals.fullscreen != last_->fullscreen || signals.notice != last_->notice;
  if (changed || signals.input || signals.transition_running || signals.dialog_shown || !may_rest(signals.stage)) {
    active_until_ = now + kQuietSeconds;
  }
  last_ = signals;
  rest_began_ = !resting_ && now >= active_until_;
  resting_ = now >= active_until_;
  double interval = resting_ ? kRestInterval : 0.0;
  if (signals.chart_loading) interval = std::max(interval, kLoadingInterval);
  // A new screen's first frame is drawn at once.
  const bool draw = changed || interval == 0.0 || !last_drawn_ || now - *last_drawn_ >= interval - kSlack;
  if (draw) last_drawn_ = now;
  return draw;
}

}  // namespace zorvan
