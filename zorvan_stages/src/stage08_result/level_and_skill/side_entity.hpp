#pragma once
// One side of the level-and-skill display: its icon, number and underline, placed and started on the first
// update after each activation. The level and the skill side differ only in their parts, the order in which
// they are drawn and their offsets (`Traits`).
#include <memory>

#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_stages/src/stage08_result/level_and_skill/level_and_skill_parts.hpp>

namespace zorvan_stages::stage08_result::level_and_skill {

template <class Traits>
class SideEntity final : public zorvan_stages_common::Widget {
 public:
  using Icon = typename Traits::Icon;
  using Number = typename Traits::Number;
  using Underline = typename Traits::Underline;

  SideEntity()
      : icon(zorvan_core::entity_system::make_entity<Icon>()),
        underline(zorvan_core::entity_system::make_entity<Underline>()),
        number(zorvan_core::entity_system::make_entity<Number>()) {
    base_.add_child(EntityChild::new_(icon, 0.0, 10.0, true));
    if constexpr (Traits::kNumberBeforeUnderline) {
      base_.add_child(EntityChild::new_(number, 0.0, 20.0, true));
      base_.add_child(EntityChild::new_(underline, 0.0, 30.0, true));
    } else {
      base_.add_child(EntityChild::new_(underline, 0.0, 20.0, true));
      base_.add_child(EntityChild::new_(number, 0.0, 30.0, true));
    }
  }

  std::shared_ptr<EntityCell<Icon>> icon;
  std::shared_ptr<EntityCell<Underline>> underline;
  std::shared_ptr<EntityCell<Number>> number;
  PointF position;
  double value = 0.0;
  bool start_pending = true;

  vxk::Result<void> activate(AppContext&, RenderTargetWeak) override {
    check();
    start_pending = true;
    return {};
  }

  vxk::Result<void> update(AppContext& context, RenderTargetWeak) override {
    check();
    if (!start_pending) return {};
    start_pending = false;
    icon->lock_typed()->position = {position.x + Traits::kIcon.x, position.y + Traits::kIcon.y};
    number->lock_typed()->position = {position.x + Traits::kNumber.x, position.y + Traits::kNumber.y};
    underline->lock_typed()->position = {position.x + Traits::kUnderline.x, position.y + Traits::kUnderline.y};
    const auto animation = context.animation_system->read();
    if (auto r = icon->lock_typed()->start(*animation); !r) return r;
    if (auto r = underline->lock_typed()->start(*animation); !r) return r;
    return number->lock_typed()->start(*animation, value);
  }

  /// Finishes icon, underline and number within 0.1 s; the first error is returned.
  vxk::Result<void> finish() {
    check();
    if (auto r = icon->lock_typed()->finish(); !r) return r;
    if (auto r = underline->lock_typed()->finish(); !r) return r;
    return number->lock_typed()->finish();
  }
};

}  // namespace zorvan_stages::stage08_result::level_and_skill
