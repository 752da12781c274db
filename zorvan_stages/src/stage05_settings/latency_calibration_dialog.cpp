/*
 * Measures latency as a state machine: part selects the screen show draws and whether feed treats
 * presses as taps. In each frame see_output takes the current delay before take_clicks hands out
 * click times, since a run's clicks are compared with it. feed records taps and ends a finished
 * run through finish_tapping, which fills the proposed values. now_ changes only in feed, and the
 * drawing, the marker and the settling of the buttons read it. Stored settings are not written
 * here; result tells the stage what to do.
 */
#include "stage05_settings/latency_calibration_dialog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/gui_widgets.hpp>
#include <zorvan_core/src/stored/config/input_correction.hpp>

namespace zorvan_stages::stage05_settings {
namespace {

using vxk::graphics::GuiColor;
using vxk::graphics::GuiThemeColor;
using vxk::graphics::GuiUi;
using vxk::graphics::RectF;

constexpr std::uint64_t kEscapeKey = 27;
constexpr vxk::graphics::SizeF kWindowSize{1000.0f, 640.0f};
constexpr float kBodyText = 22.0f;
constexpr float kMinButtonWidth = 160.0f;
constexpr float kChartHeight = 240.0f;
constexpr GuiColor kTapColor{255, 200, 40, 255};
constexpr GuiColor kMedianColor{80, 200, 255, 255};
constexpr GuiColor kLitColor{255, 150, 20, 255};
constexpr GuiColor kRefusedColor{255, 110, 90, 255};
constexpr GuiColor kHeldColor{255, 200, 120, 255};

std::string signed_ms(double seconds) { return fmt::format("{:+.0f} ms", seconds * 1000.0); }
std::string ms(double seconds) { return fmt::format("{:.1f} ms", seconds * 1000.0); }

bool is_key(const vxk::input::InputEvent& e, std::uint64_t key) {
  return e.key.device_id.device_type == vxk::input::InputDeviceType::Keyboard && e.key.packed_key == key;
}

}  // namespace

HeardDelay heard_delay_of(const vxk::audio::AudioSystem& audio) {
  const auto buffer = audio.output_buffer();
  return HeardDelay{audio.output_delay(), buffer.now, buffer.widening()};
}

std::vector<std::string> heard_delay_lines(const HeardDelay& heard, const zorvan_resources::MessageCatalog& texts,
                                           std::string_view language) {
  std::vector<std::string> lines;
  // The last figure is the delay less the buffer's part, held at zero: 0.030 s with a 0.010 s
  // buffer shows 30.0, 10.0 and 20.0 ms.
  lines.push_back(fmt::format("{}: {} ({} {}, {} {})", texts.get_text(language, "SETTINGS_遅延調整_今の出力遅延"),
                              ms(heard.delay), texts.get_text(language, "SETTINGS_遅延調整_バッファ"), ms(heard.buffer),
                              texts.get_text(language, "SETTINGS_遅延調整_バッファの先"),
                              ms(std::max(0.0, heard.delay - heard.buffer))));
  // A widening below this threshold would print as 0.0 ms, so it gets no line.
  if (heard.lengthened()) {
    lines.push_back(fmt::format("{}: {}", texts.get_text(language, "SETTINGS_遅延調整_広げた分"), ms(heard.widening)));
  }
  return lines;
}

LatencyCalibrationDialog::LatencyCalibrationDialog(std::string language,
                                                   std::weak_ptr<const zorvan_resources::MessageCatalog> catalog,
                                                   std::uint32_t latency, HeardDelay output, std::int32_t input_latency)
    : latency(latency),
      proposed_latency(latency),
      input_latency(input_latency),
      proposed_input_latency(input_latency),
      output(output),
      language(std::move(language)),
      catalog(std::move(catalog)) {}

// Replaces any earlier run and its taps; the proposed values stay until finish_tapping sets them.
// The delay noted for the old run must go too, or take_clicks would compare the new clicks with
// it.
void LatencyCalibrationDialog::start_tapping(double now, Measure what) {
  // The first click a little ahead, so that it is heard whole.
  run.emplace(now + kInterval, kInterval);
  measure = what;
  next_click_ = 0;
  run_output_.reset();
  placed_unseen_ = false;
  part = Part::Tapping;
}

// Called at 10.0 s, this puts the clicks at 10.6, 11.2, 11.8 and so on.
void LatencyCalibrationDialog::start_sight(double now) {
  sight_start_ = now + kInterval;
  next_click_ = 0;
  part = Part::Sight;
  focus_pending_ = true;
}

void LatencyCalibrationDialog::back() {
  if (part == Part::Menu) {
    result = LatencyCalibrationResult::Close;
    return;
  }
  part = Part::Menu;
  focus_pending_ = true;
}

void LatencyCalibrationDialog::finish_tapping() {
  if (!run) vxk::panic("バグ: 遅延調整の測定が None だぞ！");
  const auto outcome = run->outcome();
  if (measure == Measure::Sound) {
    // What the lengthened buffer added to every tap is the game's for a while, not the player's.
    proposed_latency =
        corrected_latency(latency, outcome.median - widening_left_out(), minimum_latency, maximum_latency);
    // An earlier run by sight may have left another value here, which a run by ear must not get
    // stored.
    proposed_input_latency = input_latency;
  } else {
    using zorvan_core::stored::config::InputCorrection;
    // The setting is in whole milliseconds. A median that is not finite counts as 0, because
    // std::clamp lets NaN through and converting NaN to an integer is undefined.
    const double median_ms = std::isfinite(outcome.median) ? std::round(outcome.median * 1000.0) : 0.0;
    // The median is bounded before the conversion and the sum is made in 64 bits, so neither can
    // overflow before clamped brings it into range.
    proposed_input_latency = InputCorrection::clamped(static_cast<std::int64_t>(input_latency) +
                                                      static_cast<std::int64_t>(std::clamp(median_ms, -1e6, 1e6)));
    // The judgement now takes this much more off each press: sounds placed this much less early keep the
    // clicks where a run by ear put them.
    const std::int32_t moved = proposed_input_latency - input_latency;
    // Uses the change really made, not the median: from 10 to 25 ms corrected_latency gets -0.015
    // s, and if clamped stopped the correction short, the sounds move by that shorter amount.
    proposed_latency =
        corrected_latency(latency, -static_cast<double>(moved) / 1000.0, minimum_latency, maximum_latency);
  }
  part = Part::Outcome;
  focus_pending_ = true;
  // Late taps of the run must not press the outcome's buttons.
  settled_at_ = now_ + kSettle;
}

std::optional<std::size_t> LatencyCalibrationDialog::focus(std::size_t button) {
  // The request stays pending while the buttons settle: after a run that ends at 40.0 s, the main
  // button gets the focus once, in the first frame at 40.5 s or later.
  if (!focus_pending_ || !navigating()) return std::nullopt;
  focus_pending_ = false;
  return button;
}

// Rebuilds the sum without limits and compares it with the proposal. A stored 490 ms with a change
// of +30 ms and a maximum of 500 ms makes 520, so 500 is returned; a sum of exactly 500 returns
// none.
std::optional<std::uint32_t> LatencyCalibrationDialog::held_at() const {
  if (!run) return std::nullopt;
  double change = 0.0;
  if (measure == Measure::Sound) {
    const double median = run->outcome().median - widening_left_out();
    change = std::isfinite(median) ? median * 1000.0 : 0.0;
  } else {
    change = -static_cast<double>(proposed_input_latency - input_latency);
  }
  const double wanted = std::round(static_cast<double>(latency) + change);
  if (wanted < static_cast<double>(minimum_latency) && proposed_latency == minimum_latency) return minimum_latency;
  if (wanted > static_cast<double>(maximum_latency) && proposed_latency == maximum_latency) return maximum_latency;
  return std::nullopt;
}

double LatencyCalibrationDialog::widening_left_out() const {
  if (measure != Measure::Sound) return 0.0;
  // The delay noted with the run's first clicks is preferred, because output goes on changing
  // while the outcome shows and this figure must stay the one finish_tapping used.
  return run_output_ ? run_output_->widening : output.widening;
}

void LatencyCalibrationDialog::see_output(const HeardDelay& now) {
  // Checks only the first reading after clicks were handed out: clicks placed at a delay of 0.030
  // s and then a reading of 0.040 s mark the run. A change seen without new clicks is caught by
  // take_clicks when it hands out the next one.
  if (part == Part::Tapping && run && run_output_ && placed_unseen_ && !(now == *run_output_)) {
    run->mark_delay_changed();
  }
  placed_unseen_ = false;
  output = now;
}

void LatencyCalibrationDialog::feed(double now, std::span<const vxk::input::InputEvent> events) {
  now_ = now;
  bool escape_key = false;
  for (const auto& e : events) {
    if (e.state != vxk::input::InputState::Pressed) continue;
    // Mouse presses stay free for the cancel button.
    if (e.key.device_id.device_type == vxk::input::InputDeviceType::Mouse) continue;
    // Control changes report a controller's position, not a strike, so moving a pedal adds no tap.
    if (e.key.event_type == vxk::input::InputEventType::MidiInControlChange) continue;
    if (is_key(e, kEscapeKey)) {
      escape_key = true;
      continue;
    }
    // The event's own time is used instead of the frame's, so the frame rate does not blur the
    // offset. With a 10 ms correction a press at 5.030 s is tapped as 5.020 s.
    if (part == Part::Tapping && run) {
      // Every press is a tap here, the decide pad's too; measured as the judgement will see it.
      static_cast<void>(run->tap(e.time - static_cast<double>(input_latency) / 1000.0));
    }
  }
  if (part != Part::Tapping) return;
  // While tapping only the Escape key ends the run: a cancel pad may be the one being tapped.
  if (escape_key) {
    back();
    // back sets no settling time itself; without this a tap just after the Escape key could press
    // a menu button.
    settled_at_ = now_ + kSettle;
  } else if (run && run->finished(now)) {
    finish_tapping();
  }
}

// next_click_ moves past each click handed out, so none comes twice; one due exactly at until
// waits for a later call. The sight part has no last click: a start at 10.6 s with until at 11.3 s
// gives 10.6 and 11.2.
std::vector<double> LatencyCalibrationDialog::take_clicks(double until) {
  std::vector<double> clicks;
  if (part == Part::Tapping && run && measure == Measure::Sound) {
    while (next_click_ < run->click_count() && run->click_time(next_click_) < until) {
      clicks.push_back(run->click_time(next_click_++));
    }
    if (!clicks.empty()) {
      if (!run_output_) {
        run_output_ = output;
      } else if (!(output == *run_output_)) {
        run->mark_delay_changed();
      }
      placed_unseen_ = true;
    }
  } else if (part == Part::Sight) {
    while (sight_click(next_click_) < until) clicks.push_back(sight_click(next_click_++));
  }
  return clicks;
}

void LatencyCalibrationDialog::show(ImGuiContext& context) {
  // The owning pointer is kept for the whole call, since the screens use string views of catalog
  // texts.
  const auto texts = vxk::upgrade_weak_or_panic(catalog);
  GuiUi ui(context);
  vxk::graphics::GuiWindowOptions window;
  window.title = texts->get_text(language, "SETTINGS_遅延調整_タイトル");
  window.title_bar = true;
  window.size = kWindowSize;
  // With navigation off during a run, the keys and pads being tapped cannot press the cancel
  // button.
  window.navigation = navigating();
  // Escape while a run takes taps is the feed's (the keyboard's only).
  if (navigating() && ui.take_key_press(vxk::graphics::GuiKey::Escape)) back();
  if (ui.begin_window(window)) {
    ui.set_text_size(kBodyText);
    // Escape may have changed part just above, so the new screen is drawn in this same frame.
    switch (part) {
      case Part::Menu: show_menu(ui, *texts); break;
      case Part::Tapping: show_tapping(ui, *texts); break;
      case Part::Outcome: show_outcome(ui, *texts); break;
      case Part::Sight: show_sight(ui, *texts); break;
    }
  }
  ui.end_window();
}

void LatencyCalibrationDialog::show_menu(GuiUi& ui, const zorvan_resources::MessageCatalog& texts) {
  ui.wrapped_label(texts.get_text(language, "SETTINGS_遅延調整_案内"));
  ui.space(12.0f);
  for (const auto& line : heard_delay_lines(output, texts, language)) ui.wrapped_label(line);
  ui.label(fmt::format("{}: {} ms", texts.get_text(language, "SETTINGS_遅延調整_現在の設定"), latency));
  ui.label(fmt::format("{}: {} ms", texts.get_text(language, "SETTINGS_遅延調整_入力補正"), input_latency));
  ui.space(12.0f);
  ui.wrapped_label(texts.get_text(language, "SETTINGS_遅延調整_操作"));
  ui.space(ui.available().height - ui.interaction_height() - ui.item_spacing_y());
  // The index tests and the focus index below refer to positions in this array, so they must
  // change together.
  const std::array<std::string_view, 3> buttons{texts.get_text(language, "SETTINGS_遅延調整_閉じる"),
                                                texts.get_text(language, "SETTINGS_遅延調整_映像と音"),
                                                texts.get_text(language, "SETTINGS_遅延調整_叩いて合わせる")};
  if (const auto clicked = ui.buttons_right_to_left(buttons, kMinButtonWidth, {}, false, focus(2))) {
    if (*clicked == 0) result = LatencyCalibrationResult::Close;
    if (*clicked == 1) start_sight(now_);
    if (*clicked == 2) start_tapping(now_);
  }
}

void LatencyCalibrationDialog::show_tapping(GuiUi& ui, const zorvan_resources::MessageCatalog& texts) {
  if (!run) return;
  // The count-in ends half an interval before the first click that takes a tap: if that is due at
  // 13.0 s, the label changes at 12.7 s.
  const bool counting = now_ < run->click_time(LatencyCalibration::kLeadInClicks) - kInterval / 2.0;
  std::size_t taps = 0;
  for (const auto& o : run->offsets()) taps += o ? 1 : 0;
  const bool sight = measure == Measure::Sight;
  ui.label(counting ? texts.get_text(language, "SETTINGS_遅延調整_カウント")
           : sight  ? texts.get_text(language, "SETTINGS_遅延調整_マーカーを叩いて")
                    : texts.get_text(language, "SETTINGS_遅延調整_叩いてください"),
           counting ? std::nullopt : std::optional<GuiColor>(kTapColor));
  ui.label(fmt::format("{} / {}", taps, LatencyCalibration::kTapClicks));
  ui.space(8.0f);
  if (sight) paint_marker(ui, marker_lit());
  paint_offsets(ui);
  ui.space(ui.available().height - ui.interaction_height() - ui.item_spacing_y());
  const std::array<std::string_view, 1> buttons{texts.get_text(language, "キャンセル")};
  if (ui.buttons_right_to_left(buttons, kMinButtonWidth)) {
    back();
    settled_at_ = now_ + kSettle;
  }
}

void LatencyCalibrationDialog::show_outcome(GuiUi& ui, const zorvan_resources::MessageCatalog& texts) {
  if (!run) return;
  const auto outcome = run->outcome();
  ui.label(fmt::format("{}: {}   {}: ±{:.0f} ms   ({} / {})", texts.get_text(language, "SETTINGS_遅延調整_中央値"),
                       signed_ms(outcome.median), texts.get_text(language, "SETTINGS_遅延調整_ばらつき"),
                       outcome.spread * 1000.0, outcome.taps, LatencyCalibration::kTapClicks));
  ui.space(8.0f);
  paint_offsets(ui);
  ui.space(8.0f);
  // finish_tapping fills the proposals for refused runs as well; leaving out the store button
  // below is what keeps those from being stored.
  const bool accepted = outcome.verdict == LatencyCalibration::Verdict::Accepted;
  if (accepted) {
    const bool sight = measure == Measure::Sight;
    ui.wrapped_label(texts.get_text(language, sight ? "SETTINGS_遅延調整_映像採用" : "SETTINGS_遅延調整_採用"));
    if (sight) {
      ui.label(fmt::format("{}: {:+} ms → {:+} ms", texts.get_text(language, "SETTINGS_遅延調整_入力補正"),
                           input_latency, proposed_input_latency));
    }
    // The median shown above still contains the widening: with +30 ms measured and 10 ms left out,
    // the correction is 20 ms. The temporary HeardDelay applies the same threshold as the menu's
    // line.
    if (const double left_out = widening_left_out(); HeardDelay{.widening = left_out}.lengthened()) {
      ui.wrapped_label(fmt::format("{} {}", texts.get_text(language, "SETTINGS_遅延調整_広げた分を除く"), ms(left_out)),
                       kHeldColor);
    }
    ui.label(fmt::format("{}: {} ms → {} ms", texts.get_text(language, "SETTINGS_遅延調整_現在の設定"), latency,
                         proposed_latency));
    // The sum would pass what the setting takes: say where it stops, and why.
    if (const auto bound = held_at()) {
      const bool lowest = *bound == minimum_latency;
      ui.wrapped_label(fmt::format("{} {} ms",
                                   texts.get_text(language, lowest ? "SETTINGS_遅延調整_下限で止める"
                                                                   : "SETTINGS_遅延調整_上限で止める"),
                                   *bound),
                       kHeldColor);
    }
  } else {
    // Any other verdict falls through to the text for too few taps, so a new Verdict value needs
    // its own branch.
    const std::string_view why = outcome.verdict == LatencyCalibration::Verdict::TooWide
                                     ? texts.get_text(language, "SETTINGS_遅延調整_ばらつきが大きい")
                                 : outcome.verdict == LatencyCalibration::Verdict::DelayChanged
                                     ? texts.get_text(language, "SETTINGS_遅延調整_遅延が変わった")
                                     : texts.get_text(language, "SETTINGS_遅延調整_回数不足");
    ui.wrapped_label(why, kRefusedColor);
  }
  // Text that fills the window would make this negative and pull the buttons up over it.
  ui.space(std::max(0.0f, ui.available().height - ui.interaction_height() - ui.item_spacing_y()));
  std::vector<std::string_view> buttons{texts.get_text(language, "SETTINGS_遅延調整_閉じる"),
                                        texts.get_text(language, "SETTINGS_遅延調整_やり直す")};
  // Added last so that 0 and 1 keep their meaning; index 2 exists only for an accepted run.
  if (accepted) buttons.push_back(texts.get_text(language, "SETTINGS_遅延調整_保存"));
  if (const auto clicked = ui.buttons_right_to_left(buttons, kMinButtonWidth, {}, false, focus(accepted ? 2 : 1))) {
    if (*clicked == 0) result = LatencyCalibrationResult::Close;
    // Passes the measure on, since start_tapping would otherwise fall back to sound.
    if (*clicked == 1) start_tapping(now_, measure);
    if (*clicked == 2) result = LatencyCalibrationResult::Store;
  }
}

void LatencyCalibrationDialog::show_sight(GuiUi& ui, const zorvan_resources::MessageCatalog& texts) {
  ui.wrapped_label(texts.get_text(language, "SETTINGS_遅延調整_映像案内"));
  ui.space(24.0f);
  paint_marker(ui, marker_lit());
  ui.space(12.0f);
  ui.wrapped_label(texts.get_text(language, "SETTINGS_遅延調整_映像操作"));
  ui.space(std::max(0.0f, ui.available().height - ui.interaction_height() - ui.item_spacing_y()));
  const std::array<std::string_view, 2> buttons{texts.get_text(language, "SETTINGS_遅延調整_閉じる"),
                                                texts.get_text(language, "SETTINGS_遅延調整_マーカーに合わせる")};
  // Closing here goes back to the menu, unlike the outcome's close button, which ends the dialog.
  if (const auto clicked = ui.buttons_right_to_left(buttons, kMinButtonWidth, {}, false, focus(1))) {
    if (*clicked == 0) back();
    if (*clicked == 1) start_tapping(now_, Measure::Sight);
  }
}

bool LatencyCalibrationDialog::marker_lit() const {
  if (part == Part::Tapping && run) {
    for (std::size_t i = 0; i < run->click_count(); ++i) {
      const double since = now_ - run->click_time(i);
      if (since >= 0.0 && since < kFlash) return true;
    }
    return false;
  }
  // std::fmod keeps the sign of its first argument: 0.3 s before the start it would give -0.3,
  // which is below kFlash and would light the marker early.
  if (now_ < sight_start_) return false;
  return std::fmod(now_ - sight_start_, kInterval) < kFlash;
}

void LatencyCalibrationDialog::paint_marker(GuiUi& ui, bool lit) const {
  // The hit line across the area, the marker at its middle.
  const auto at = ui.cursor();
  const float width = ui.available().width;
  const float line_y = at.y + 44.0f;
  ui.fill_rect(RectF{at.x, line_y - 2.0f, at.x + width, line_y + 2.0f}, ui.theme_color(GuiThemeColor::Text));
  const float cx = at.x + width / 2.0f;
  const RectF marker{cx - 60.0f, line_y - 40.0f, cx + 60.0f, line_y + 40.0f};
  if (lit) {
    ui.fill_rect(marker, kLitColor);
  } else {
    ui.stroke_rect(marker, 2.0f, ui.theme_color(GuiThemeColor::WidgetStroke));
  }
  ui.move_cursor(0.0f, 92.0f);
}

// run must hold a value here; both callers return early without one.
void LatencyCalibrationDialog::paint_offsets(GuiUi& ui) const {
  // One column per tapping click, offsets upwards when late; the scale takes the widest tap, at least 100 ms.
  const auto at = ui.cursor();
  const float width = ui.available().width;
  const RectF chart{at.x, at.y, at.x + width, at.y + kChartHeight};
  ui.fill_rect(chart, ui.theme_color(GuiThemeColor::ExtremeBackground));
  ui.stroke_rect(chart, 1.0f, ui.theme_color(GuiThemeColor::WidgetStroke));
  // In seconds. The lower limit also keeps y_of from dividing by zero when there are no taps or
  // all are exact.
  double range = 0.1;
  for (const auto& o : run->offsets()) {
    if (o) range = std::max(range, std::abs(*o));
  }
  const float mid = (chart.top + chart.bottom) / 2.0f;
  // Screen y grows downwards, so subtracting puts late taps above the middle. Of the half height
  // of 120, 8 stay free for the squares, which reach 6 to each side: 0.05 at a range of 0.1 lies
  // 56 above the middle.
  const auto y_of = [&](double offset) {
    return mid - static_cast<float>(offset / range) * (kChartHeight / 2.0f - 8.0f);
  };
  ui.fill_rect(RectF{chart.left, mid - 0.5f, chart.right, mid + 0.5f}, ui.theme_color(GuiThemeColor::WidgetStroke));
  const auto outcome = run->outcome();
  if (outcome.taps > 0) {
    const float y = y_of(outcome.median);
    ui.fill_rect(RectF{chart.left, y - 1.0f, chart.right, y + 1.0f}, kMedianColor);
  }
  const float pitch = width / static_cast<float>(LatencyCalibration::kTapClicks);
  for (std::size_t i = 0; i < run->offsets().size(); ++i) {
    const auto& o = run->offsets()[i];
    if (!o) continue;
    // The column comes from the click's index, so a click without a tap leaves a visible gap.
    const float x = chart.left + pitch * (static_cast<float>(i) + 0.5f);
    const float y = y_of(*o);
    ui.fill_rect(RectF{x - 6.0f, y - 6.0f, x + 6.0f, y + 6.0f}, kTapColor);
  }
  ui.label(fmt::format("±{:.0f} ms", range * 1000.0));
  ui.move_cursor(0.0f, kChartHeight - ui.interaction_height());
}

}  // namespace zorvan_stages::stage05_settings
