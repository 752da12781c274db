#pragma once
// CompletionRateUpdateEntity: the celebration of a play that raised the best: black belts, the spinning
// card, the number counting from the previous best to the new rate, the star, the gauge, the improvement and
// the panel opening behind them, all started together on the first update after each activation; every later
// update keeps the gauge's filling in step with the number.
#include <memory>

#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate_update/black_belt_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate_update/completion_diff_num_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate_update/completion_num_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate_update/gauge_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate_update/icon_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate_update/panel_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate_update/star_entity.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

/// The parts it shares with the plain display.
struct Parts {
  using Icon = IconEntity;
  using Panel = PanelEntity;
  using DiffNum = CompletionDiffNumEntity;
  using Num = CompletionNumEntity;
  using Star = StarEntity;
  using Gauge = GaugeEntity;
};

class CompletionRateUpdateEntity final : public CompletionDisplay<Parts> {
 public:
  CompletionRateUpdateEntity() : black_belt(make<BlackBeltEntity>(50.0)) {}

  Cell<BlackBeltEntity> black_belt;
  double new_rate = 0.0;
  double previous_best = 0.0;
  double improvement = 0.0;

  void set_rates(double rate, double gain) {
    check();
    new_rate = rate;
    previous_best = rate - gain;
    improvement = gain;
  }

  vxk::Result<void> activate(AppContext&, RenderTargetWeak) override {
    check();
    place(panel, 0.0f, 0.0f);
    place(icon, 46.0f, -133.0f);
    // The gain stands above the rising number, right of the icon card: below the number it would cover the
    // judgement panel while it is shown.
    place(difference_number, 253.0f, -30.0f);
    place(completion_number, 0.0f, 74.0f);
    place(star, -26.0f, 38.0f);
    place(gauge, -38.0f, 268.0f);
    start_pending = true;
    return {};
  }

  vxk::Result<void> update(AppContext& context, RenderTargetWeak) override {
    check();
    if (start_pending) {
      start_pending = false;
      const auto animation = context.animation_system->read();
      static_cast<void>(panel->lock_typed()->start(*animation));
      static_cast<void>(black_belt->lock_typed()->start(*animation));
      static_cast<void>(icon->lock_typed()->start(*animation));
      static_cast<void>(difference_number->lock_typed()->start(*animation, improvement));
      static_cast<void>(completion_number->lock_typed()->start(*animation, previous_best, new_rate));
      static_cast<void>(star->lock_typed()->start(*animation));
      static_cast<void>(gauge->lock_typed()->start(*animation, new_rate));
      return {};
    }
    auto number = completion_number->lock_typed();
    const double current = number->current_value();
    gauge->lock_typed()->rate = current;
    return {};
  }

  bool is_animation_finished() const {
    check();
    return none_animating(panel, star, black_belt, completion_number, difference_number, icon, gauge);
  }

  void skip_animation() {
    check();
    skip_all(panel, black_belt, icon, difference_number, completion_number, star, gauge);
  }
};

}  // namespace zorvan_stages::stage08_result::completion_rate_update
