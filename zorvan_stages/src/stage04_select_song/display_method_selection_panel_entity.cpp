/*
 * Shows the current song tree in a sliding row of three repeating icons. The selection methods
 * move target_, an unbounded position, and carousel_position_ is animated towards it; wrapping to
 * three names happens only when a slot is drawn. Each switch also claims a flash slot, which draw
 * plays and frees again. Switching here moves the display alone: the tree itself is chosen
 * elsewhere, and select_tree_type or activation brings the carousel in line with it.
 */
#include "display_method_selection_panel_entity.hpp"

#include <cmath>

#include <vxk/src/core/numeric.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>

namespace zorvan_stages::select_song {
namespace {

// The order has to agree with the song tree list, because a target equal to tree index i puts name
// i in slot 9, the chosen one.
constexpr std::array<std::string_view, 3> kMethodNames = {"Default", "RatingOrder", "Find"};

// Cuts towards zero, so 1.9 gives 1. NaN becomes 0 and values beyond the 32-bit range are clamped,
// since a plain cast of either would be undefined.
std::int32_t trunc_i32(double v) {
  if (std::isnan(v)) return 0;
  return vxk::sat_cast<std::int32_t>(std::trunc(v));
}

// The built-in remainder keeps the sign of a, which would make a bad array index. For a = −1 and m
// = 3 it is −1, and this yields 2; m must be positive.
std::size_t euclid(std::int64_t a, std::int64_t m) { return static_cast<std::size_t>(((a % m) + m) % m); }

}  // namespace

DisplayMethodSelectionPanelEntity::DisplayMethodSelectionPanelEntity(
    std::weak_ptr<vxk::RwLockEx<zorvan_core::animation::AnimationSystem>> animation_system)
    : left_arrow_(zorvan_core::entity_system::make_entity<PadArrowWithActionEntity>()),
      right_arrow_(zorvan_core::entity_system::make_entity<PadArrowWithActionEntity>()) {
  base_.add_child(EntityChild::new_(right_arrow_, 0.0, 10.0, true));
  base_.add_child(EntityChild::new_(left_arrow_, 0.0, 10.0, true));
  auto value = zorvan_core::animation::TraceValue::new_(std::move(animation_system), 0.0, 0.1);
  if (!value) vxk::panic(value.error().to_string());
  carousel_position_ = std::move(*value);
}

// target_ keeps a plain copy of the goal, so the next step starts from where the carousel is
// heading and not from where it is now.
void DisplayMethodSelectionPanelEntity::set_target(double target) {
  target_ = target;
  if (carousel_position_) carousel_position_->set_target(target);
}

void DisplayMethodSelectionPanelEntity::start_action() {
  right_arrow_->lock_typed()->start_action();
  // Takes the first free slot, which lets quick switches overlap their flashes. With all five
  // busy, the switch still happens but gets no flash of its own.
  for (auto& slot : flash_slots_) {
    if (slot.active) continue;
    slot.counter.start(0, 500, vxk::Duration::from_millis(1));
    slot.active = true;
    break;
  }
}

void DisplayMethodSelectionPanelEntity::select_previous() {
  check();
  expanded_ = true;
  // Steps from the target, so two quick calls at 2 lead to 0 even if the slide has barely begun.
  // There is no lower limit: from 0 it goes to −1, which slot_name shows as Find.
  if (carousel_position_) set_target(std::trunc(target_) - 1.0);
  start_action();
}

void DisplayMethodSelectionPanelEntity::select_next() {
  check();
  expanded_ = true;
  if (carousel_position_) set_target(std::trunc(target_) + 1.0);
  start_action();
}

void DisplayMethodSelectionPanelEntity::collapse() {
  check();
  // Changes the look only; the target and a slide in progress carry on.
  expanded_ = false;
}

void DisplayMethodSelectionPanelEntity::select_tree_type(SongTreeType type, AppContext& context) {
  check();
  std::optional<std::size_t> index;
  {
    // The block releases the list's lock before the panic check and the target change.
    const auto info = context.songs_info->write();
    const auto& trees = song_list::trees(*info);
    for (std::size_t i = 0; i < trees.size() && !index; ++i) {
      if (trees[i].tree_type == type) index = i;
    }
  }
  if (!index) vxk::panic("バグ：曲ツリーリストに存在しないツリーがあるぞ！");
  // This is an absolute index, not the nearest equivalent position. After stepping up to 5,
  // choosing the tree at index 0 slides back by five, although 3 would show the same icon.
  if (carousel_position_) set_target(static_cast<double>(*index));
}

vxk::Result<void> DisplayMethodSelectionPanelEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  {
    auto left = left_arrow_->lock_typed();
    left->set_direction(PadArrowDirection::Left);
    left->set_position(1184.5f, 21.5f);
    left->set_scale(1.4f);
  }
  {
    auto right = right_arrow_->lock_typed();
    right->set_direction(PadArrowDirection::Right);
    right->set_position(1344.5f, 21.5f);
    right->set_scale(1.4f);
  }
  if (carousel_position_) {
    // Picks up a tree change made while the panel was inactive, and brings a target that had run
    // outside 0 to 2 back to a real index.
    const auto index = context.songs_info->read()->current_tree_index;
    set_target(static_cast<double>(index));
  }
  expanded_ = false;
  const bool ja = context.locale_name == "ja-JP";
  expanded_background_ = load_texture(context, "select/method_bg_expanded.png");
  compact_background_ = load_texture(context, "select/method_bg_compact.png");
  // Both language versions are cut with the same rectangle map, so their icons must lie at the
  // same places; the sort label below follows the same rule.
  method_icons_ = load_texture(context, ja ? "select/method_icons_ja.png" : "select/method_icons_en.png");
  method_icon_rects_ = load_map("select/method_icons.yaml");
  flash_image_ = load_texture(context, "select/method_flash.png");
  sort_label_ = load_texture(context, ja ? "select/sort_label_ja.png" : "select/sort_label_en.png");
  sort_label_rects_ = load_map("select/sort_label.yaml");
  // Ends flashes left from an earlier activation, so they neither show up again nor occupy slots.
  for (auto& slot : flash_slots_) {
    slot.counter.stop();
    slot.active = false;
  }
  return {};
}

vxk::Result<void> DisplayMethodSelectionPanelEntity::deactivate(AppContext&) {
  check();
  expanded_background_.reset();
  compact_background_.reset();
  method_icons_.reset();
  method_icon_rects_.reset();
  flash_image_.reset();
  sort_label_.reset();
  sort_label_rects_.reset();
  return {};
}

std::string_view DisplayMethodSelectionPanelEntity::slot_name(double v, int k) {
  const std::int32_t f = trunc_i32(v);
  // Slot 9 cancels the −9 and shows the name at position f itself. For v = 1.25, slots 8, 9 and 10
  // give Default, RatingOrder and Find.
  return kMethodNames[euclid(static_cast<std::int64_t>(f) - 9 + k, 3)];
}

std::vector<TextureDrawParam> DisplayMethodSelectionPanelEntity::carousel(double v, bool expanded,
                                                                          const RectangleMap& icons, SizeF target) {
  std::vector<TextureDrawParam> out;
  const std::int32_t f = trunc_i32(v);
  // The fraction moves the row left as v grows: v = 1.25 gives −0.25, a quarter of an icon. On
  // reaching 2 the offset returns to 0 while the names advance by one, so icons continue from the
  // place they had reached.
  const float offset = static_cast<float>(f) - static_cast<float>(v);
  // Folded, the band shows the chosen method and its neighbours only: further right the stage timer's panel
  // stands on the band. With three methods those are all of them, so the slot after the next one, which
  // would show the previous method a second time, is only seen while the carousel turns, fading as it comes
  // to rest.
  for (int k = expanded ? 0 : 8; k < (expanded ? 15 : 12); ++k) {
    const RectF r = icons.get(slot_name(v, k));
    const float w = r.width();
    // For icons 144 wide, slot 9 rests at x = 1165 and stands at 1129 when v = 1.25. The chosen
    // slot also sits 24 pixels lower than the others.
    const float x = w * (static_cast<float>(k) + offset) - 131.0f;
    const float y = k == 9 ? 24.0f : 0.0f;
    std::optional<float> opacity;
    if (!expanded && k == 11) {
      // At v = 1.9 this icon has opacity 0.9 and has nearly reached slot 10. At 2.0 it is left
      // out, because slot 10 now shows the same icon in that place.
      if (offset == 0.0f) continue;
      opacity = -offset;
    }
    out.push_back({at_top_left(x, y, w, r.height(), target), opacity, r});
  }
  return out;
}

vxk::Result<void> DisplayMethodSelectionPanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                                          const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const SizeF size = target->size;
  auto& g = *context.graphics_system;
  // Each layer below checks its own resources, so one failed load does not hide the others. The
  // order is back to front: background, label, icons, flashes.
  auto& background = expanded_ ? expanded_background_ : compact_background_;
  if (background) {
    background->transform.value = at_top_left(0.0f, 0.0f, background->size.width, background->size.height, size);
    static_cast<void>(background->draw(g, target.get(), camera_of(camera)));
  }
  if (sort_label_ && sort_label_rects_) {
    const RectF r = sort_label_rects_->get("Unsorted");
    const TextureDrawParam quad{at_top_left(1653.0f, 144.0f, r.width(), r.height(), size), std::nullopt, r};
    static_cast<void>(sort_label_->draw_batch(std::span(&quad, 1), g, target.get(), camera_of(camera)));
  }
  if (method_icons_ && method_icon_rects_ && carousel_position_) {
    const auto v = carousel_position_->value();
    // An unreadable animation value is reported to the caller, unlike failed draw calls, whose
    // results are dropped; the background and label are already painted by then.
    if (!v) return std::unexpected(v.error());
    const auto quads = carousel(*v, expanded_, *method_icon_rects_, size);
    static_cast<void>(method_icons_->draw_batch(quads, g, target.get(), camera_of(camera)));
  }
  if (flash_image_) {
    for (auto& slot : flash_slots_) {
      if (!slot.active) continue;
      if (!slot.counter.is_counting()) {
        // A finished flash gives its slot back here, so slots become free only while the panel is
        // being drawn with its flash picture loaded.
        slot.active = false;
        continue;
      }
      const float p = slot.counter.progress();
      // The glow grows as it fades: halfway through, at p = 0.5, it has scale 1.2 and opacity 0.5.
      // All slots share one texture, so transform and opacity are set again before each draw.
      const float s = 1.0f + 0.4f * p;
      flash_image_->transform.value =
          at_top_left(1649.0f, 141.0f, flash_image_->size.width, flash_image_->size.height, size, s, s);
      flash_image_->opacity = 1.0f - p;
      static_cast<void>(flash_image_->draw(g, target.get(), camera_of(camera)));
    }
  }
  return {};
}

void DisplayMethodSelectionPanelEntity::dispose() {
  check();
  // With the position gone, the selection methods' guards leave target_ as it is.
  carousel_position_.reset();
  expanded_background_.reset();
  compact_background_.reset();
  method_icons_.reset();
  method_icon_rects_.reset();
  flash_image_.reset();
  sort_label_.reset();
  sort_label_rects_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::select_song
