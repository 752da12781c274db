#pragma once
// PadArrowWithActionEntity: a steady arrow and, drawn over it at the same place, a flash arrow that on
// `start_action` grows from 1.5 to 3 times the arrow's size while it fades out, drawn additively, in 200 ms.
#include <memory>

#include <vxk/src/timer/counter.hpp>
#include <zorvan_stages_common/src/pad_arrow_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class PadArrowWithActionEntity final : public Widget {
 public:
  /// Both arrows built and registered (steady: draw order 0.0, flash: 10.0); `clock` drives the flash.
  explicit PadArrowWithActionEntity(vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  void set_direction(PadArrowDirection direction);
  void set_position(float x, float y);
  /// Sets both arrows' scale and keeps it as the base scale.
  void set_scale(float scale);
  /// Restarts the flash from 1.5 times the base scale.
  void start_action();

  /// Runs the flash.
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;

  const std::shared_ptr<EntityCell<PadArrowEntity>>& steady_arrow() const { return steady_; }
  const std::shared_ptr<EntityCell<PadArrowEntity>>& flash_arrow() const { return flash_; }
  float base_scale() const { return base_scale_; }

 private:
  vxk::timer::TimeSource clock_;
  vxk::timer::Counter counter_;
  std::shared_ptr<EntityCell<PadArrowEntity>> steady_;
  std::shared_ptr<EntityCell<PadArrowEntity>> flash_;
  float base_scale_ = 1.0f;
};

}  // namespace zorvan_stages_common
