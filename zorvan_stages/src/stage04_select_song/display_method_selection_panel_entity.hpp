#pragma once
// DisplayMethodSelectionPanelEntity: the carousel along the top edge showing which song tree is browsed (all
// songs, rating order, search results), sliding on a switch, with a sort label that glows briefly.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/timer/counter.hpp>
#include <zorvan_core/src/animation/trace_value.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_common.hpp>
#include <zorvan_stages_common/src/pad_arrow_with_action_entity.hpp>

namespace zorvan_stages::select_song {

class DisplayMethodSelectionPanelEntity final : public Widget {
 public:
  struct FlashSlot {
    vxk::timer::Counter counter = vxk::timer::Counter::new_stopped();
    bool active = false;
  };

  explicit DisplayMethodSelectionPanelEntity(
      std::weak_ptr<vxk::RwLockEx<zorvan_core::animation::AnimationSystem>> animation_system);

  void select_previous();
  void select_next();
  void collapse();
  /// The carousel's target := the index of the first tree of that type; none such stops the program.
  void select_tree_type(SongTreeType type, AppContext& context);

  bool expanded() const { return expanded_; }
  double carousel_target() const { return target_; }
  const std::array<FlashSlot, 5>& flash_slots() const { return flash_slots_; }

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The carousel's quads for the animated position `v` (slots 8 … 14 only when compact).
  static std::vector<TextureDrawParam> carousel(double v, bool expanded, const RectangleMap& icons, SizeF target);
  /// The icon name shown in slot `k` (0 … 14) for the animated position `v`.
  static std::string_view slot_name(double v, int k);

 private:
  void set_target(double target);
  void start_action();

  std::optional<Texture2D> expanded_background_;
  std::optional<Texture2D> compact_background_;
  std::optional<Texture2D> method_icons_;
  std::optional<Texture2D> flash_image_;
  std::optional<Texture2D> sort_label_;
  std::optional<RectangleMap> method_icon_rects_;
  std::optional<RectangleMap> sort_label_rects_;
  std::array<FlashSlot, 5> flash_slots_;
  std::shared_ptr<EntityCell<PadArrowWithActionEntity>> left_arrow_;
  std::shared_ptr<EntityCell<PadArrowWithActionEntity>> right_arrow_;
  std::optional<zorvan_core::animation::TraceValue> carousel_position_;
  double target_ = 0.0;
  bool expanded_ = false;
};

}  // namespace zorvan_stages::select_song
