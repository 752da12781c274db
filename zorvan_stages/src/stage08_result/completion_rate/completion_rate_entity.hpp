#pragma once
// CompletionRateEntity: the plain completion-rate display of a play that did not raise the best: panel,
// icon, difference number, number, star and gauge, placed and started together on the first update after
// each activation.
#include <cmath>
#include <memory>

#include <zorvan_core/app_context/app_context.hpp>
#include <zorvan_stages/stage08_result/completion_rate/completion_diff_num_entity.hpp>
#include <zorvan_stages/stage08_result/completion_rate/completion_num_entity.hpp>
#include <zorvan_stages/stage08_result/completion_rate/gauge_entity.hpp>
#include <zorvan_stages/stage08_result/completion_rate/icon_entity.hpp>
#include <zorvan_stages/stage08_result/completion_rate/panel_entity.hpp>
#include <zorvan_stages/stage08_result/completion_rate/star_entity.hpp>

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

template <class P>
class CompletionRateEntityT final : public zorvan_stages_common::Widget {
 public:
  template <class T>
  using Cell = std::shared_ptr<EntityCell<T>>;

  CompletionRateEntityT()
      : panel(make<typename P::Panel>(10.0)),
        icon(make<typename P::Icon>(60.0)),
        difference_number(make<typename P::DiffNum>(70.0)),
        completion_number(make<typename P::Num>(80.0)),
        star(make<typename P::Star>(90.0)),
        gauge(make<typename P::Gauge>(90.0)) {}

  Cell<typename P::Panel> panel;
  Cell<typename P::Icon> icon;
  Cell<typename P::DiffNum> difference_number;
  Cell<typename P::Num> completion_number;
  Cell<typename P::Star> star;
  Cell<typename P::Gauge> gauge;
  PointF position;
  double rate = 0.0;
  /// 0.0 (or −0.0) shows no difference.
  double difference = 0.0;
  bool start_pending = true;

  void set_position(float x, float y) {
    check();
    position = {x, y};
  }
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
    return !panel->lock_typed()->is_animating() && !star->lock_typed()->is_animating() &&
           !difference_number->lock_typed()->is_animating() && !completion_number->lock_typed()->is_animating() &&
           !icon->lock_typed()->is_animating() && !gauge->lock_typed()->is_animating();
  }

  void skip_animation() {
    check();
    static_cast<void>(panel->lock_typed()->skip_animation());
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

using CompletionRateEntity = CompletionRateEntityT<Parts>;

}  // namespace zorvan_stages::stage08_result::completion_rate
