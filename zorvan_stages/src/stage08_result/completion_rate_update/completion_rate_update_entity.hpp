#pragma once
// CompletionRateUpdateEntity: the celebration of a play that raised the best: black belts, the spinning
// card, the number counting from the previous best to the new rate, the star, the gauge, the improvement and
// the panel opening behind them, all started together on the first update after each activation; every later
// update keeps the gauge's filling in step with the number.
#include <memory>

#include <zorvan_core/app_context/app_context.hpp>
#include <zorvan_stages/stage08_result/completion_rate_update/black_belt_entity.hpp>
#include <zorvan_stages/stage08_result/completion_rate_update/completion_diff_num_entity.hpp>
#include <zorvan_stages/stage08_result/completion_rate_update/completion_num_entity.hpp>
#include <zorvan_stages/stage08_result/completion_rate_update/gauge_entity.hpp>
#include <zorvan_stages/stage08_result/completion_rate_update/icon_entity.hpp>
#include <zorvan_stages/stage08_result/completion_rate_update/panel_entity.hpp>
#include <zorvan_stages/stage08_result/completion_rate_update/star_entity.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

struct Parts {
  using Icon = IconEntity;
  using Panel = PanelEntity;
  using BlackBelt = BlackBeltEntity;
  using DiffNum = CompletionDiffNumEntity;
  using Num = CompletionNumEntity;
  using Star = StarEntity;
  using Gauge = GaugeEntity;
};

template <class P>
class CompletionRateUpdateEntityT final : public zorvan_stages_common::Widget {
 public:
  template <class T>
  using Cell = std::shared_ptr<EntityCell<T>>;

  CompletionRateUpdateEntityT()
      : panel(make<typename P::Panel>(10.0)),
        black_belt(make<typename P::BlackBelt>(50.0)),
        icon(make<typename P::Icon>(60.0)),
        difference_number(make<typename P::DiffNum>(70.0)),
        completion_number(make<typename P::Num>(80.0)),
        star(make<typename P::Star>(90.0)),
        gauge(make<typename P::Gauge>(90.0)) {}

  Cell<typename P::Panel> panel;
  Cell<typename P::BlackBelt> black_belt;
  Cell<typename P::Icon> icon;
  Cell<typename P::DiffNum> difference_number;
  Cell<typename P::Num> completion_number;
  Cell<typename P::Star> star;
  Cell<typename P::Gauge> gauge;
  double new_rate = 0.0;
  double previous_best = 0.0;
  double improvement = 0.0;
  PointF position;
  bool start_pending = true;

  void set_position(float x, float y) {
    check();
    position = {x, y};
  }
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
    place(difference_number, 60.0f, 298.0f);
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
    return !panel->lock_typed()->is_animating() && !star->lock_typed()->is_animating() &&
           !black_belt->lock_typed()->is_animating() && !completion_number->lock_typed()->is_animating() &&
           !difference_number->lock_typed()->is_animating() && !icon->lock_typed()->is_animating() &&
           !gauge->lock_typed()->is_animating();
  }

  void skip_animation() {
    check();
    static_cast<void>(panel->lock_typed()->skip_animation());
    static_cast<void>(black_belt->lock_typed()->skip_animation());
    static_cast<void>(icon->lock_typed()->skip_animation());
    static_cast<void>(difference_number->lock_typed()->skip_animation());
    static_cast<void>(completion_number->lock_typed()->skip_animation());
    static_cast<void>(star->lock_typed()->skip_animation());
    static_cast<void>(gauge->lock_typed()->skip_animation());
  }

 private:
  template <class T>
  Cell<T> make(double draw_order) {
    auto cell = zorvan_core::entity_system::make_entity<T>();
    base_.add_child(EntityChild::new_(cell, 0.0, draw_order, true));
    return cell;
  }
  template <class T>
  void place(const Cell<T>& part, float dx, float dy) {
    auto p = part->lock_typed();
    p->position = position;
    p->offset = {dx, dy};
  }
};

using CompletionRateUpdateEntity = CompletionRateUpdateEntityT<Parts>;

}  // namespace zorvan_stages::stage08_result::completion_rate_update
