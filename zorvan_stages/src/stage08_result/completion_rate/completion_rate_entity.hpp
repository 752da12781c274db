#pragma once
// CompletionRateEntity: the plain completion-rate display of a play that did not raise the best: panel,
// icon, difference number, number, star and gauge, placed and started together on the first update after
// each activation.
#include <cmath>
#include <memory>

#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate/completion_diff_num_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate/completion_num_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate/gauge_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate/icon_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate/panel_entity.hpp>
#include <zorvan_stages/src/stage08_result/completion_rate/star_entity.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

/// The parts of the display.
struct Parts {
  using Panel = PanelEntity;
  using Icon = IconEntity;
  using DiffNum = CompletionDiffNumEntity;
  using Num = CompletionNumEntity;
  using Star = StarEntity;
  using Gauge = GaugeEntity;
};

class CompletionRateEntity final : public CompletionDisplay<Parts> {
 public:
  double rate = 0.0;
  /// 0.0 (or −0.0) shows no difference.
  double difference = 0.0;

  void set_rate(double r) {
    check();
    rate = r;
  }
  void set_difference(double d) {
    check();
    difference = d;
  }

  vxk::Result<void> activate(AppContext&, RenderTargetWeak) override {
    check();
    place(panel, 0.0f, 0.0f);
    place(icon, 11.0f, -49.0f);
    place(gauge, 202.0f, 117.0f);
    place(star, 167.0f, 6.0f);
    place(completion_number, 202.0f, -20.0f);
    place(difference_number, 259.0f, 144.0f);
    start_pending = true;
    return {};
  }

  vxk::Result<void> update(AppContext& context, RenderTargetWeak) override {
    check();
    const auto animation = context.animation_system->read();
    if (!start_pending) return {};
    start_pending = false;
    // A part that does not start stays without animation; the others still start in this frame.
    static_cast<void>(panel->lock_typed()->start(*animation));
    static_cast<void>(icon->lock_typed()->start(*animation));
    static_cast<void>(gauge->lock_typed()->start(*animation, static_cast<float>(rate)));
    static_cast<void>(star->lock_typed()->start(*animation));
    static_cast<void>(completion_number->lock_typed()->start(*animation, rate));
    if (difference != 0.0 || std::isnan(difference)) {
      static_cast<void>(difference_number->lock_typed()->start(*animation, difference));
    }
    return {};
  }

  bool is_animation_finished() const {
    check();
    return none_animating(panel, star, difference_number, completion_number, icon, gauge);
  }

  void skip_animation() {
    check();
    skip_all(panel, icon, difference_number, completion_number, star, gauge);
  }
};

}  // namespace zorvan_stages::stage08_result::completion_rate
