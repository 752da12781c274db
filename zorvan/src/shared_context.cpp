/*
 * Gathers GUI events for the frame loop and fixes the moment a quit began. Events collect in one
 * locked record that a take empties in a single step, stamped with seconds counted from
 * construction. The quit's start is one atomic number that the first caller sets, and that same
 * call decides whether the process's time limit starts.
 */
#include "shared_context.hpp"

#include <algorithm>
#include <utility>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/timer/system_timer.hpp>

#include "quit_watch.hpp"

namespace zorvan {

SharedContext::SharedContext(zorvan_core::viewer::CommandLineOptions options, vxk::timer::TimeSource clock)
    : timer(std::make_shared<vxk::timer::SystemTimer>()),
      command_line_options(std::make_shared<const zorvan_core::viewer::CommandLineOptions>(std::move(options))),
      gui_raw_input(std::make_shared<vxk::RwLockEx<vxk::graphics::GuiRawInput>>()),
      hwnd(vxk::core::WindowHandle{}),
      clock_(std::move(clock)) {
  // Read through the member, since the parameter was moved from above.
  origin_ = clock_();
}

void SharedContext::begin_quit(std::chrono::steady_clock::time_point at) {
  // Zero stands for no quit yet, so a time point of 0 ticks is stored as 1.
  const auto ticks = std::max<std::int64_t>(1, at.time_since_epoch().count());
  std::int64_t none = 0;
  // A restart's close ends this window's life, not the process: the process's limit is not started for it.
  if (quit_began_.compare_exchange_strong(none, ticks) && !restart_requested.load()) quit_watch::quit_began(at);
}

std::optional<std::chrono::steady_clock::time_point> SharedContext::quit_began() const {
  const std::int64_t ticks = quit_began_.load();
  if (ticks == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

double SharedContext::monotonic_now() const { return std::max(0.0, clock_() - origin_); }

void SharedContext::push_event(vxk::graphics::GuiEvent event, std::optional<vxk::graphics::GuiModifiers> modifiers,
                               std::optional<bool> focused) {
  auto input = gui_raw_input->write();
  if (modifiers) input->modifiers = *modifiers;
  if (focused) input->has_focus = *focused;
  input->events.push_back(std::move(event));
  note_input();
}

vxk::graphics::GuiRawInput SharedContext::take_raw_input(const vxk::graphics::GraphicsSystem& graphics) {
  auto input = gui_raw_input->write();
  input->time = monotonic_now();
  // A moved-from record has unspecified contents, so the default is assigned before anything is
  // stored in it again.
  vxk::graphics::GuiRawInput taken = std::move(*input);
  *input = vxk::graphics::GuiRawInput{};
  // The rectangle set below goes out with the next take; `taken` still carries the one stored
  // before.
  const auto back_buffer = vxk::upgrade_weak_or_panic(graphics.back_buffer());
  input->screen_rect = vxk::graphics::RectF{0.0f, 0.0f, back_buffer->size.width, back_buffer->size.height};
  return taken;
}

}  // namespace zorvan
