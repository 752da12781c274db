/*
 * Runs the settings menu: it owns the panel tree, shows the current folder as a looping column of
 * rows and passes the keys to the focused panel. Activate fills the shared resources, builds the
 * tree from them and then activates it, in that order. Each folder keeps its own focus index, and
 * current_folder_ says which folder the menu methods, draw and the flips work on. Key methods also
 * restart the arrow counters that draw reads as bounces. Loans of folders are kept short so that
 * panel operations and actions can borrow them again.
 */
#include "stage05_settings/panel_list_entity.hpp"

#include <cmath>
#include <numbers>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/utils/utils.hpp>

namespace zorvan_stages::stage05_settings {
namespace {

constexpr std::string_view kNotFolder = "バグ: 現在のパネルフォルダがフォルダ項目じゃないぞ！";
// The flip and fold report this one without the colon.
constexpr std::string_view kNotFolderFlip = "バグ現在のパネルフォルダがフォルダ項目じゃないぞ！";
constexpr std::string_view kNoFolder = "バグ: 現在のパネルフォルダが None だぞ！";
// Index both counters_ and the bounce array that draw hands to frame_sprites, so draw must fill
// that array in this order.
constexpr std::size_t kUp = 0, kDown = 1, kLeft = 2, kRight = 3;

using zorvan_stages_common::centred_at;
using zorvan_stages_common::scale_translate;

}  // namespace

PanelListEntity::PanelListEntity(vxk::timer::TimeSource clock)
    : resources(make_cell<PanelResources>()),
      autoplay_panels(make_cell<std::vector<PanelRef>>()),
      clock_(clock),
      counters_{vxk::timer::Counter::new_stopped(clock), vxk::timer::Counter::new_stopped(clock),
                vxk::timer::Counter::new_stopped(clock), vxk::timer::Counter::new_stopped(clock)} {}

// ---- the entity ----

vxk::Result<void> PanelListEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  position = {};
  frame_texture_ = zorvan_stages_common::load_texture(context, kFrame);
  if (frame_texture_) {
    // The focus line is stretched over the screen's height: sampled point by point, it stays sharp.
    auto sampler = zorvan_core::utils::Utils::create_sample_state_for_scaled_image(context.graphics_system);
    if (!sampler) return std::unexpected(std::move(sampler.error()));
    frame_texture_->sampler_state = std::move(*sampler);
  }
  frame_rects_ = zorvan_stages_common::load_map(kFrameMap);
  arrow_texture_ = zorvan_stages_common::load_texture(context, kArrows);
  arrow_rects_ = zorvan_stages_common::load_map(kArrowsMap);
  {
    // Filled before the tree is built, because a panel's constructor reads the strip height from
    // the atlas map. The loan ends with the block, so the panels can borrow the cell.
    auto r = resources->borrow_mut();
    r->atlas_texture = zorvan_stages_common::load_texture(context, kAtlas);
    r->atlas_rects = zorvan_stages_common::load_map(kAtlasMap);
    r->locale = context.locale_name;
    r->catalog = context.message_catalog;
  }
  build_panel_tree(context);
  if (auto activated = activate_panel_tree(root, context, render_target); !activated) return activated;
  {
    // Only the root's focus goes back to its first item here.
    auto guard = root->borrow_mut();
    folder_of(guard, kNotFolder).focus = 0;
  }
  // Needs a current folder and panics without one, so the tree must be built by now. Speed 0.5
  // makes the flip take twice its basic time.
  if (auto flipped = flip_panels(context.animation_system, 0.5); !flipped) return flipped;
  request = PanelListRequest::None;
  return {};
}

vxk::Result<void> PanelListEntity::deactivate(AppContext& context) {
  check();
  // Saved before the tree is walked, so a panel that fails to deactivate cannot prevent the
  // saving.
  if (!skip_config_save) context.save_config();
  if (root) {
    if (auto done = deactivate_panel_tree(root, context); !done) return done;
  }
  frame_texture_.reset();
  arrow_texture_.reset();
  resources->borrow_mut()->atlas_texture.reset();
  return {};
}

vxk::Result<void> PanelListEntity::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  // One panel that fails to update costs its frame, not the list's.
  if (root) static_cast<void>(update_panel_tree(root, context, render_target));
  show_output_delay(context);
  if (screen_mode_panel) {
    // Copied out in a statement of its own, so the read access to the configuration is over before
    // the panel is changed. Doing this every frame makes the item follow the configuration
    // wherever the flag was changed.
    const bool fullscreen = context.config->read()->Fullscreen;
    auto guard = screen_mode_panel->borrow_mut();
    if (auto* list = guard.as<ListPanelEntity>()) list->set_selected(fullscreen ? 1 : 0);
  }
  return {};
}

std::array<PanelListEntity::Row, PanelListEntity::kRows> PanelListEntity::rows(std::size_t count, std::size_t focus,
                                                                               PointF position, float pitch) {
  // The count must not be zero, since it is the divisor; draw returns early for an empty folder.
  std::array<Row, kRows> out{};
  for (int i = -3; i <= 7; ++i) {
    Row& row = out[static_cast<std::size_t>(i + 3)];
    // Adding 3 * count keeps the unsigned sum from going below zero for the rows above the focus.
    // With 4 children and focus 0, the top row gives (0 + 12 + 0 - 3) % 4 = 1, the same child as
    // three steps back. Short folders repeat their children.
    row.child = (focus + 3 * count + static_cast<std::size_t>(i + 3) - 3) % count;
    // The given position is that of the top row; the focused row lies three pitches below it.
    row.position = {position.x, position.y + pitch * static_cast<float>(i + 3)};
    row.focused = i == 0;
  }
  return out;
}

std::vector<PanelListEntity::Sprite> PanelListEntity::frame_sprites(PanelKind kind, const std::array<float, 4>& b) {
  std::vector<Sprite> out;
  // Only these kinds get the value frame and the left and right arrows; a folder, text or action
  // item shows just up and down.
  const bool has_value = kind == PanelKind::OnOff || kind == PanelKind::Number || kind == PanelKind::List;
  if (has_value) out.push_back({"Frame", {585.0f, 257.0f}});
  out.push_back({"UpArrow", {594.0f, 262.0f + b[kUp]}});
  out.push_back({"DownArrow", {594.0f, 363.0f + b[kDown]}});
  if (has_value) {
    // The bounce of the side arrows is added to y as well, so they move vertically like the other
    // two.
    out.push_back({"LeftArrow", {951.0f, 312.0f + b[kLeft]}});
    out.push_back({"RightArrow", {1249.0f, 312.0f + b[kRight]}});
  }
  return out;
}

float PanelListEntity::bounce(std::size_t counter) {
  auto& c = counters_[counter];
  if (c.reached_end()) return 0.0f;
  return arrow_bounce * std::sin(std::numbers::pi_v<float> * c.progress());
}

vxk::Result<void> PanelListEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                        const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto* cam = zorvan_stages_common::camera_of(camera);
  const SizeF size = target->size;
  if (frame_texture_ && frame_rects_) {
    // The line is scaled to the target's full height, while the band keeps its own size. Both have
    // their left edge at x = 593 and are drawn before the panels, which therefore lie over them.
    const RectF line = frame_rects_->get("Frame");
    const RectF band = frame_rects_->get("FocusPanel");
    const std::array params{
        vxk::graphics::TextureDrawParam{
            scale_translate(1.0f, size.height / line.height(), 593.0f + line.width() * 0.5f - size.width * 0.5f, 0.0f),
            std::nullopt, line},
        vxk::graphics::TextureDrawParam{centred_at(593.0f + band.width() * 0.5f, 291.0f + band.height() * 0.5f, size),
                                        std::nullopt, band}};
    static_cast<void>(frame_texture_->draw_batch(params, *context.graphics_system, target.get(), cam));
  }
  // Copied out of the block below, so that the folder's loan has ended when the arrows are drawn.
  PanelKind focused_kind = PanelKind::Plain;
  {
    if (!current_folder_) vxk::panic(kNoFolder);
    auto guard = current_folder_->borrow();
    const auto* folder = guard.as<FolderPanelEntity>();
    if (folder == nullptr) vxk::panic(kNotFolder);
    float pitch = 0.0f;
    {
      const auto r = resources->borrow();
      if (!r->atlas_rects || r->atlas_rects->empty()) return {};
      // One strip and a gap of 5 pixels; the red strip stands for all colours.
      pitch = r->atlas_rects->get(panel_color_name(PanelColor::Red)).height() + 5.0f;
    }
    // Checked before the focus, because in an empty folder no index is valid and rows would divide
    // by zero.
    if (folder->children.empty()) return {};
    if (folder->focus >= folder->children.size()) vxk::panic("バグ: フォーカス位置が範囲外だぞ！");
    for (const Row& row : rows(folder->children.size(), folder->focus, position, pitch)) {
      // Position and focus are written right before each draw, because in a folder with fewer than
      // eleven children one panel fills several rows. After the loop its record holds the values
      // of its last row.
      auto panel = folder->children[row.child]->borrow_mut();
      panel->info_mut().position = row.position;
      panel->info_mut().focused = row.focused;
      // A panel that fails to draw is left out of this frame.
      static_cast<void>(panel->draw(context, render_target, camera));
    }
    // Read after the loop, when no row holds its panel exclusively any more.
    focused_kind = folder->children[folder->focus]->borrow()->info().kind;
  }
  if (!arrow_texture_ || !arrow_rects_) return {};
  const std::array<float, 4> bounces{bounce(kUp), bounce(kDown), bounce(kLeft), bounce(kRight)};
  std::vector<vxk::graphics::TextureDrawParam> params;
  for (const Sprite& sprite : frame_sprites(focused_kind, bounces)) {
    const RectF source = arrow_rects_->get(sprite.name);
    params.push_back(
        {centred_at(sprite.position.x + source.width() * 0.5f, sprite.position.y + source.height() * 0.5f, size),
         std::nullopt, source});
  }
  static_cast<void>(arrow_texture_->draw_batch(params, *context.graphics_system, target.get(), cam));
  return {};
}

void PanelListEntity::dispose() {
  check();
  // The tree goes first, while the resources its panels refer to are still filled.
  if (root) {
    root->borrow_mut()->dispose();
    root.reset();
  }
  current_folder_.reset();
  {
    auto r = resources->borrow_mut();
    r->atlas_texture.reset();
    r->atlas_rects.reset();
    r->catalog.reset();
    r->disposed = true;
  }
  frame_texture_.reset();
  frame_rects_.reset();
  arrow_texture_.reset();
  arrow_rects_.reset();
  // This list holds strong references; without clearing it, its panels would outlive the tree.
  autoplay_panels->borrow_mut()->clear();
  screen_mode_panel.reset();
  total_latency_panel.reset();
  show_lane_panel.reset();
  show_target_line_panel.reset();
  show_part_line_panel.reset();
  dispose_children_and_finish();
}

// ---- the menu ----

RefCell<SettingsPanel>::RefMut PanelListEntity::folder_guard(std::string_view message) {
  // Checks the type once and returns the loan itself. Callers take the folder from it again
  // through folder_of, and that reference is good only while the guard lives.
  if (!current_folder_) vxk::panic(kNoFolder);
  auto guard = current_folder_->borrow_mut();
  folder_of(guard, message);
  return guard;
}

FolderPanelEntity& PanelListEntity::folder_of(RefCell<SettingsPanel>::RefMut& guard, std::string_view message) {
  auto* folder = guard.as<FolderPanelEntity>();
  if (folder == nullptr) vxk::panic(message);
  return *folder;
}

void PanelListEntity::set_request_handled() {
  check();
  request = PanelListRequest::Handled;
}

// Returns a shared reference of its own, and the folder's loan ends on return, so the panel can be
// worked on without holding the folder. An empty folder has no valid focus and stops here, which
// also holds for the keys that come through this method.
PanelRef PanelListEntity::focused_panel() {
  check();
  auto guard = folder_guard(kNotFolder);
  auto& folder = folder_of(guard, kNotFolder);
  if (folder.focus >= folder.children.size()) vxk::panic("バグ: フォーカス位置が範囲外だぞ！");
  return folder.children[folder.focus];
}

// Changes the current folder only. The entered folder keeps the focus it had, and the caller
// starts the flip.
void PanelListEntity::enter_focused_folder() {
  check();
  const PanelRef focused = focused_panel();
  if (focused->borrow()->info().kind != PanelKind::Folder) return;
  current_folder_ = focused;
}

void PanelListEntity::leave_folder() {
  check();
  if (!current_folder_) return;
  // Carried out of the block so that the loan is over before current_folder_ is replaced; the loan
  // belongs to the very folder that the assignment lets go.
  PanelRef parent;
  {
    auto guard = current_folder_->borrow();
    const auto* folder = guard.as<FolderPanelEntity>();
    if (folder == nullptr || guard->info().kind != PanelKind::Folder) return;
    parent = folder->parent();
  }
  // The root has no parent, so leaving it changes nothing.
  if (parent) current_folder_ = std::move(parent);
}

void PanelListEntity::restart(std::size_t counter) {
  // A new counter replaces the old one, so a key pressed again during a bounce starts the arrow
  // over.
  counters_[counter] = vxk::timer::Counter(1, arrow_counter_end, vxk::Duration::from_millis(1), clock_);
}

void PanelListEntity::focus_previous() {
  check();
  {
    auto guard = folder_guard(kNotFolder);
    auto& folder = folder_of(guard, kNotFolder);
    const std::size_t n = folder.children.size();
    // Adding n before subtracting keeps the unsigned value from underflowing: with 5 items, focus
    // 0 becomes (0 + 5 - 1) % 5 = 4.
    if (n > 0) folder.focus = (folder.focus + n - 1) % n;
  }
  restart(kUp);
}

void PanelListEntity::focus_next() {
  check();
  {
    auto guard = folder_guard(kNotFolder);
    auto& folder = folder_of(guard, kNotFolder);
    const std::size_t n = folder.children.size();
    if (n > 0) folder.focus = (folder.focus + 1) % n;
  }
  restart(kDown);
}

void PanelListEntity::decrement() {
  check();
  // The panel is lent out exclusively for the whole call, including a value callback it makes, so
  // such a callback must not borrow the same panel.
  focused_panel()->borrow_mut()->decrement();
  restart(kLeft);
}

void PanelListEntity::increment() {
  check();
  focused_panel()->borrow_mut()->increment();
  restart(kRight);
}

void PanelListEntity::push(AppContext& context) {
  check();
  // Held by a strong reference, so the panel stays alive even if its action changes the current
  // folder.
  const PanelRef focused = focused_panel();
  {
    auto panel = focused->borrow_mut();
    // Decide on a number selects it, left and right change it: a player pressing decide to choose the item
    // must not change the setting. An item whose push acts besides stepping (a restart) steps as before.
    if (panel->info().kind == PanelKind::Number && !panel->info().action) {
      restart(kLeft);
      restart(kRight);
    } else {
      panel->push();
    }
  }
  // The exclusive loan has ended and a shared one replaces it, so an action may read this panel,
  // as enter_focused_folder does, but must not borrow it exclusively. The guard has to last
  // through the call because the action is a reference into the panel's record.
  const auto guard = focused->borrow();
  if (const PanelAction& action = guard->info().action) action(*this, context);
}

PanelRef PanelListEntity::current_folder() const {
  check();
  return current_folder_;
}

vxk::Result<void> PanelListEntity::each_panel(const SharedAnimation& animation, double speed, bool flip_in) {
  check();
  if (!current_folder_) vxk::panic(kNoFolder);
  std::vector<PanelRef> children;
  {
    auto guard = current_folder_->borrow();
    const auto* folder = guard.as<FolderPanelEntity>();
    if (folder == nullptr) vxk::panic(kNotFolderFlip);
    // Copied so that the folder's loan ends before its panels are borrowed. Only direct children
    // flip, not the contents of subfolders.
    children = folder->children;
  }
  for (const auto& child : children) {
    auto panel = child->borrow_mut();
    // Each panel gets the same delay, so the whole column moves together. An error leaves the
    // flips already started running.
    auto started =
        flip_in ? panel->start_flip_in(animation, 0.02, speed) : panel->start_flip_out(animation, 0.02, speed);
    if (!started) return started;
  }
  return {};
}

vxk::Result<void> PanelListEntity::flip_panels(const SharedAnimation& animation, double speed) {
  return each_panel(animation, speed, true);
}

// Works on the folder that is current at the call, so it has to run before a change of folder, and
// flip_panels after it.
vxk::Result<void> PanelListEntity::fold_panels(const SharedAnimation& animation, double speed) {
  return each_panel(animation, speed, false);
}

}  // namespace zorvan_stages::stage05_settings
