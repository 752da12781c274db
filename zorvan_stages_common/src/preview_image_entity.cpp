/*
 * Picks one picture for a song-tree node and stretches it over a rectangle, on top of an optional
 * frame with a flash. `update` moves the flash through three phases with one counter each, and
 * `draw` reads the phase and the counters to choose the frame's layers. `activate` loads the
 * built-in pictures that `draw` falls back on and restarts the flash. The node is held weakly, so
 * its owner may drop it at any time.
 */
#include "preview_image_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_stages_common/src/song_list_access.hpp>

namespace zorvan_stages_common {
namespace {

using zorvan_core::song_trees::NodeType;
constexpr auto kMillisecond = vxk::Duration::from_millis(1);

}  // namespace

// The counters are built from the member `clock_`, not from the moved-out parameter; this relies
// on `clock_` being declared before them.
PreviewImageEntity::PreviewImageEntity(vxk::timer::TimeSource clock)
    : clock_(std::move(clock)),
      wait_counter_(vxk::timer::Counter::new_stopped(clock_)),
      flash_counter_(vxk::timer::Counter::new_stopped(clock_)),
      flash_loop_counter_(vxk::timer::Counter::new_stopped(clock_)) {}

// Linear up and down: 0.2 gives 0.5, 0.4 gives 1, 0.6 gives 0.5, and from 0.8 on the result stays
// 0.
float PreviewImageEntity::pulse(float t) {
  if (t < 0.4f) return t / 0.4f;
  if (t < 0.8f) return 2.0f - t / 0.4f;
  return 0.0f;
}

// The two flash counters are stopped as well, so a flash already running is cut off and begins
// again from the 500 ms wait.
void PreviewImageEntity::restart_animation() {
  check();
  if (animate) {
    wait_counter_.start(1, 500, kMillisecond);
  } else {
    wait_counter_.stop();
  }
  flash_counter_.stop();
  flash_loop_counter_.stop();
  phase_ = PreviewImagePhase::Waiting;
}

vxk::Result<void> PreviewImageEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  // Any locale other than "ja-JP" gets the English pictures.
  const bool ja = context.locale_name == "ja-JP";
  no_image_ = load_texture(context, "common/no_image.png");
  now_loading_ = load_texture(context, "common/now_loading.png");
  random_select_image_ = load_texture(context, ja ? "common/random_select_ja.png" : "common/random_select_en.png");
  back_image_ = load_texture(context, ja ? "common/back_ja.png" : "common/back_en.png");
  box_image_ = load_texture(context, "common/box.png");
  find_songs_image_ = load_texture(context, ja ? "common/find_songs_ja.png" : "common/find_songs_en.png");
  frame_image_ = load_texture(context, kFrame);
  frame_rectangles_ = load_map(kFrameMap);
  restart_animation();
  return {};
}

// Shared by `deactivate` and `dispose`. Node, counters and phase are left alone; the next
// `activate` resets the animation itself.
void PreviewImageEntity::release() {
  no_image_.reset();
  now_loading_.reset();
  random_select_image_.reset();
  back_image_.reset();
  box_image_.reset();
  find_songs_image_.reset();
  frame_image_.reset();
  frame_rectangles_.reset();
}

vxk::Result<void> PreviewImageEntity::deactivate(AppContext&) {
  check();
  release();
  return {};
}

vxk::Result<void> PreviewImageEntity::update(AppContext&, RenderTargetWeak) {
  check();
  // Applied on each update while the flag is off, so clearing `animate` is enough to end a running
  // flash. Setting it again does not start the wait counter; `restart_animation` does that.
  if (!animate) {
    wait_counter_.stop();
    flash_counter_.stop();
    flash_loop_counter_.stop();
    phase_ = PreviewImagePhase::Waiting;
    return {};
  }
  // At most one phase change happens per update. After activation the order is 500 ms of waiting,
  // 1000 ms of fading in, then a loop of 2500 ms.
  if (phase_ == PreviewImagePhase::Waiting && wait_counter_.reached_end()) {
    flash_counter_.start(1, 1000, kMillisecond);
    phase_ = PreviewImagePhase::FlashIn;
  } else if (phase_ == PreviewImagePhase::FlashIn && flash_counter_.reached_end()) {
    flash_loop_counter_.start(1, 2500, kMillisecond);
    phase_ = PreviewImagePhase::FlashLoop;
  }
  return {};
}

vxk::Result<void> PreviewImageEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                           const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!node) return {};
  const auto shared = node->lock();
  if (!shared) {
    // The node is gone, so the dead reference is dropped and later draws return at the check
    // above.
    node.reset();
    return {};
  }
  // The level is read before the node is locked, so the list is never locked inside a node.
  const auto level = song_list::difficulty_level_or(context.songs_info, 2);
  // This read lock lasts until the end of the function, so the node's type, state and picture are
  // consistent with each other while drawing.
  const auto n = shared->read();
  Texture2D* builtin_picture = nullptr;
  std::optional<zorvan_core::song_trees::WeakTexture> node_picture;
  switch (n->node_type) {
    case NodeType::Back: builtin_picture = back_image_ ? &*back_image_ : nullptr; break;
    case NodeType::Box:
      // A box prefers its own picture; the built-in one is the fallback. If that failed to load
      // too, both choices stay empty and nothing is drawn, not even the frame.
      node_picture = n->node_image_of(false, 0);
      if (!node_picture) builtin_picture = box_image_ ? &*box_image_ : nullptr;
      break;
    case NodeType::RandomSelect: builtin_picture = random_select_image_ ? &*random_select_image_ : nullptr; break;
    case NodeType::FindSongs: builtin_picture = find_songs_image_ ? &*find_songs_image_ : nullptr; break;
    case NodeType::Song:
      // Checked before the node's picture is asked for, so a song still being brought up to date
      // shows the loading picture.
      if (!n->is_up_to_date) {
        builtin_picture = now_loading_ ? &*now_loading_ : nullptr;
      } else {
        node_picture = n->node_image_of(true, level);
        if (!node_picture) builtin_picture = no_image_ ? &*no_image_ : nullptr;
      }
      break;
    default:
      builtin_picture =
          !n->is_up_to_date ? (now_loading_ ? &*now_loading_ : nullptr) : (no_image_ ? &*no_image_ : nullptr);
      break;
  }
  if (node_picture) {
    const auto texture = vxk::upgrade_weak_or_panic(*node_picture);
    // A write lock is needed because `draw_image` changes the texture's transform.
    auto t = texture->write();
    draw_image(context, *t, *target, camera);
  } else if (builtin_picture != nullptr) {
    draw_image(context, *builtin_picture, *target, camera);
  }
  return {};
}

void PreviewImageEntity::draw_image(AppContext& context, Texture2D& picture, const RenderTargetTexture2D& target,
                                    const std::optional<Camera>& camera) {
  const SizeF size = target.size;
  const float cx = x + width / 2.0f;
  const float cy = y + height / 2.0f;
  // The frame goes first so that the picture covers it. Its scale is relative to 486: a width of
  // 243 gives 0.5. The translation turns top-left pixel coordinates into an offset from the
  // target's centre with y up, and cy + 1 puts the frame one pixel lower than the picture.
  if (show_frame && frame_image_ && frame_rectangles_) {
    const Matrix4x4 world =
        scale_translate(width / 486.0f, height / 486.0f, cx - size.width / 2.0f, size.height / 2.0f - (cy + 1.0f));
    std::vector<TextureDrawParam> params;
    // Waiting draws Normal alone, FlashIn draws Normal with Flash1 fading in over it, and
    // FlashLoop draws Flash1 with Flash2 pulsing over it. `flash_counter_` is not stopped on
    // entering the loop because Flash1 still takes its opacity from it.
    if (phase_ != PreviewImagePhase::FlashLoop) {
      params.push_back({world, 1.0f, frame_rectangles_->get("Normal")});
    }
    if (phase_ != PreviewImagePhase::Waiting) {
      params.push_back({world, flash_counter_.progress(), frame_rectangles_->get("Flash1")});
    }
    if (phase_ == PreviewImagePhase::FlashLoop) {
      params.push_back({world, pulse(flash_loop_counter_.loop_progress()), frame_rectangles_->get("Flash2")});
    }
    static_cast<void>(frame_image_->draw_batch(params, *context.graphics_system, &target, camera_of(camera)));
  }
  // A size of zero is replaced by 1 to avoid dividing by zero. Each axis is scaled on its own, so
  // a picture that does not match the rectangle's proportions is distorted to fill it.
  const float tw = picture.size.width > 0.0f ? picture.size.width : 1.0f;
  const float th = picture.size.height > 0.0f ? picture.size.height : 1.0f;
  picture.transform.value = scale_translate(width / tw, height / th, cx - size.width / 2.0f, size.height / 2.0f - cy);
  static_cast<void>(picture.draw(*context.graphics_system, &target, camera_of(camera)));
}

void PreviewImageEntity::dispose() {
  check();
  node.reset();
  release();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
