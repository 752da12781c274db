#pragma once
// NumOfStages: the ordinal number of the current stage ("1st STAGE") as one console line; the number is read
// from the play information when the widget is activated.
#include <cstdint>
#include <memory>

#include <zorvan_stages_common/src/console_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class NumOfStages final : public Widget {
 public:
  /// The console child registered with draw order 10.0.
  NumOfStages();

  /// Reference point of the text in target pixels.
  PointF position;
  float scale = 1.0f;
  ConsoleAlignment alignment = ConsoleAlignment::Left;
  /// Read from the play information at the last activation.
  std::uint32_t stage_number = 0;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  /// Rebuilds the one line and places the console.
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;

  /// "1st STAGE", "2nd STAGE", "11th STAGE" …
  static std::string text_of(std::uint32_t stage_number);

  const std::shared_ptr<EntityCell<ConsoleEntity>>& console() const { return console_; }

 private:
  std::shared_ptr<EntityCell<ConsoleEntity>> console_;
};

}  // namespace zorvan_stages_common
