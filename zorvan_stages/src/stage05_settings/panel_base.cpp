/*
 * Builds, lays out and draws the strip and title that all panels share, folds them, and walks
 * operations over a tree of panels. Activate makes the title image, and draw measures it and fits
 * it into its box. The start_flip methods only schedule an animation; each draw reads its present
 * value through flip_scale and uses it as the vertical scale. The position comes from the panel
 * list, which writes it before each draw, and the atlas from the shared resources, which must
 * outlive the panels.
 */
#include "stage05_settings/panel_base.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_stages/src/stage05_settings/folder_panel_entity.hpp>

namespace zorvan_stages::stage05_settings {
namespace {

// Indexed by the value of PanelColor, so both orders must agree. Entry 0 is also the fallback name
// and the strip the constructor measures.
constexpr std::array<std::string_view, 7> kColorNames = {"Red",  "Orange", "Yellow", "Green",
                                                         "Blue", "Indigo", "Violet"};

constexpr float kTitleSize = 34.0f;
constexpr float kWrappedTitleSize = 26.0f;
// Kept free between a title and its box's edges on both sides: a long title never touches them.
constexpr float kTitleMargin = 10.0f;
// The narrowest a one-line title is squeezed to; one that needs more goes onto two lines at a smaller size.
constexpr float kMinTitleSqueeze = 0.8f;

/// The kind of writing a character belongs to, for where a title may break between two lines.
enum class Script : std::uint8_t { Space, Lower, Upper, OtherAscii, Hiragana, Katakana, Kanji, Other };

Script script_of(char32_t c) {
  if (c == U' ') return Script::Space;
  if (c < 0x80) {
    if (c >= U'a' && c <= U'z') return Script::Lower;
    if (c >= U'A' && c <= U'Z') return Script::Upper;
    return Script::OtherAscii;
  }
  // The katakana block contains the long-vowel mark U+30FC, so "オーディオ" stays one run. The
  // full-width space U+3000 ends up under Other and is not dropped at a break.
  if (c >= 0x3040 && c <= 0x309F) return Script::Hiragana;
  if (c >= 0x30A0 && c <= 0x30FF) return Script::Katakana;
  if (c >= 0x4E00 && c <= 0x9FFF) return Script::Kanji;
  return Script::Other;
}

/// Whether a line may break between characters of these kinds: at a space, where a lower-case letter meets
/// an upper-case one ("HHPedal|Crosstalk") and where the writing changes ("オーディオ|出力|デバイス").
bool breaks_between(Script before, Script after) {
  if (before == Script::Space || after == Script::Space) return false;  // the space itself is the break
  if (before == Script::Lower && after == Script::Upper) return true;
  const auto ascii = [](Script s) { return s == Script::Lower || s == Script::Upper || s == Script::OtherAscii; };
  // Digits and signs stay with the letters beside them, and a capital followed by a lower-case
  // letter is one word: "HHPedal" has no break inside.
  if (ascii(before) && ascii(after)) return false;
  return before != after;
}

}  // namespace

// Works in three steps: decode the UTF-8 into characters with byte offsets and widths, choose a
// character to begin the second line, then cut the original bytes there. Cutting only at a
// recorded offset keeps a multi-byte character whole.
std::string two_line_title(std::string_view text) {
  struct Character {
    std::size_t at;
    std::size_t length;
    Script script;
    int width;  // a full-width character counts twice
  };
  std::vector<Character> characters;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte. "オ" is E3 82 AA: length 3 and mask 0x0F
    // give 3, then 0xC2, then 0x30AA. The bounds in the loop and in the stored length keep a
    // sequence cut off at the end from being read past the text.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && at + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    }
    characters.push_back({at, std::min(length, text.size() - at), script_of(c), lead < 0x80 ? 1 : 2});
    at += length;
  }
  int total = 0;
  for (const auto& c : characters) total += c.width;
  // The break that leaves the two lines closest in width; without one, the middle.
  std::optional<std::size_t> best;
  int best_gap = 0;
  int before = 0;
  // Written as i + 1 < size so that an empty list does not underflow. For "オーディオ出力デバイス" the widths
  // are 10, 4 and 8: breaking after 10 leaves 12 and a gap of 2, breaking after 14 leaves 8 and a
  // gap of 6, so the first wins. Of equal gaps the earlier break is kept.
  for (std::size_t i = 0; i + 1 < characters.size(); ++i) {
    before += characters[i].width;
    const Script next = characters[i + 1].script;
    const bool at_space = next == Script::Space;
    if (!at_space && !breaks_between(characters[i].script, next)) continue;
    // A space at the break is dropped from the output, so its width belongs to neither line.
    const int after = total - before - (at_space ? 1 : 0);
    const int gap = std::abs(before - after);
    if (!best || gap < best_gap) {
      best = i + 1;
      best_gap = gap;
    }
  }
  // The first character that brings the width to half the total ends the first line: "CROSSTALK"
  // is 9 wide, 5 letters reach the half, and the result is "CROSS" over "TALK".
  if (!best) {
    int width = 0;
    best = characters.size();
    for (std::size_t i = 0; i < characters.size(); ++i) {
      width += characters[i].width;
      if (2 * width >= total) {
        best = i + 1;
        break;
      }
    }
  }
  // An empty or one-character text has nothing for a second line; returning here also keeps the
  // index below in range.
  if (*best >= characters.size()) return std::string(text);
  const std::size_t split = characters[*best].at;
  const std::size_t rest = characters[*best].script == Script::Space ? split + 1 : split;
  return std::string(text.substr(0, split)) + "\n" + std::string(text.substr(rest));
}

namespace {

/// The folder behind a panel of kind 2; any other type there is a broken invariant.
template <class Guard>
auto* folder_of(Guard& guard) {
  auto* folder = guard.template as<FolderPanelEntity>();
  if (folder == nullptr) vxk::panic("バグ: パネル種別「フォルダ」のパネルがフォルダパネルじゃないぞ！");
  return folder;
}

/// Runs `op` on the panel and, for a folder, on its subtree; the first error ends the walk.
template <class Op>
vxk::Result<void> walk(const PanelRef& panel, Op&& op) {
  // A folder stays lent out until its whole subtree is done, so an operation on a child must not
  // borrow its parent. Panels handled before an error keep what was done to them.
  auto guard = panel->borrow_mut();
  if (auto done = op(*guard); !done) return done;
  if (guard->info().kind != PanelKind::Folder) return {};
  for (const auto& child : folder_of(guard)->children) {
    if (auto done = walk(child, op); !done) return done;
  }
  return {};
}

}  // namespace

std::string_view panel_color_name(PanelColor color) {
  // A byte outside the seven colours gets the name "Red" instead of reading past the table.
  const auto i = static_cast<std::size_t>(color);
  return i < kColorNames.size() ? kColorNames[i] : kColorNames[0];
}

// The corners are left, top, right, bottom: an action title has 291 by 69 pixels, the others 279
// by 66.
RectF PanelBase::title_box(PanelKind kind) {
  return kind == PanelKind::Action ? RectF{9.0f, 11.0f, 300.0f, 80.0f} : RectF{18.0f, 15.0f, 297.0f, 81.0f};
}

PanelBase::PanelBase(const WeakResources& resources, PanelColor color, std::string name, std::string description)
    : resources_(resources) {
  const auto shared = vxk::upgrade_weak_or_panic(resources);
  // Stays 0 without a map or without a "Red" strip. The panel list therefore loads the map before
  // it builds the tree.
  float height = 0.0f;
  {
    const auto r = shared->borrow();
    if (r->atlas_rects) {
      // Every strip has the same height; the first colour's is taken.
      if (const RectF* strip = r->atlas_rects->find(kColorNames[0])) height = strip->height();
    }
  }
  info_.name = std::move(name);
  info_.description = std::move(description);
  info_.color = color;
  // Only a starting value; constructors of derived kinds overwrite it afterwards.
  info_.kind = PanelKind::Plain;
  value_rect_ = RectF{322.0f, 0.0f, 622.0f, height};
}

// The default argument is evaluated at the call, so the location passed on is that of the method
// used after dispose, not of this one.
void PanelBase::check(std::source_location loc) const {
  if (disposed_) vxk::panic_disposed(loc);
}

const EntityBase& PanelBase::base() const {
  check();
  return base_;
}

EntityBase& PanelBase::base_mut() {
  check();
  return base_;
}

vxk::Result<void> PanelBase::activate(AppContext& context, RenderTargetWeak) {
  check();
  auto image = vxk::graphics::TextTexture2D::with_text(*context.graphics_system, info_.name);
  if (!image) return std::unexpected(std::move(image.error()));
  image->set_font_size(kTitleSize);
  image->set_text_color({1.0f, 1.0f, 1.0f, 1.0f});
  title_image_ = std::move(*image);
  // The new image is again one line at full size. Were the flag left set from an earlier
  // activation, draw would skip the wrapping and squeeze a long title instead.
  title_wrapped_ = false;
  return {};
}

vxk::Result<void> PanelBase::deactivate(AppContext&) {
  check();
  title_image_.reset();
  flip_.reset();
  return {};
}

vxk::Result<void> PanelBase::update(AppContext&, RenderTargetWeak) {
  check();
  return {};
}

// Turns screen pixels (origin top left, y down) into coordinates around the target's centre with y
// up. On a 1280 by 720 target, (640, 360) becomes (0, 0) and (0, 0) becomes (-640, 360).
zorvan_stages_common::Matrix4x4 PanelBase::placed(float x, float y, float sx, float sy, SizeF target) {
  return zorvan_stages_common::scale_translate(sx, sy, x - target.width * 0.5f, target.height * 0.5f - y);
}

vxk::Result<void> PanelBase::draw(AppContext& context, RenderTargetWeak render_target,
                                  const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto resources = vxk::upgrade_weak_or_panic(resources_);
  const auto r = resources->borrow();
  // The title is skipped too: without the map the panel draws nothing and reports success.
  if (!r->atlas_rects) return {};
  const float v = flip_scale();
  const float x = info_.position.x, y = info_.position.y;
  if (r->atlas_texture) {
    const RectF& strip = r->atlas_rects->get(info_.kind == PanelKind::Action ? std::string_view("System")
                                                                             : panel_color_name(info_.color));
    // Placed by its centre, so a shrinking v folds the strip towards its own middle line.
    const std::array params{vxk::graphics::TextureDrawParam{
        placed(x + strip.width() * 0.5f, y + strip.height() * 0.5f, 1.0f, v, target->size), std::nullopt, strip}};
    auto drawn = r->atlas_texture->draw_batch(params, *context.graphics_system, target.get(),
                                              zorvan_stages_common::camera_of(camera));
    if (!drawn) return drawn;
  }
  if (title_image_) {
    if (auto updated = title_image_->update_texture(*context.graphics_system); !updated) return updated;
    const RectF box = title_box(info_.kind);
    const float room = box.width() - 2.0f * kTitleMargin;
    // For a plain panel the room is 279 - 20 = 259. A title 300 wide needs 240 at the narrowest
    // squeeze and stays on one line; one 400 wide needs 320 and is wrapped. The flag lets this
    // happen once per activation, even if the two lines are still too wide.
    if (!title_wrapped_ && title_image_->layout_size().width * kMinTitleSqueeze > room) {
      // Laid out once more, on two lines.
      title_wrapped_ = true;
      title_image_->set_text(two_line_title(info_.name));
      title_image_->set_font_size(kWrappedTitleSize);
      title_image_->set_text_alignment(2);
      title_image_->set_word_wrapping(1);
      // Brought up to date again because the size read next must be that of the new layout.
      if (auto updated = title_image_->update_texture(*context.graphics_system); !updated) return updated;
    }
    const SizeF size = title_image_->layout_size();
    // A title is shrunk but never enlarged: 300 wide in a room of 259 gives about 0.86. An empty
    // layout keeps scale 1 instead of dividing by zero.
    const float sx = size.width > 0.0f ? std::min(room / size.width, 1.0f) : 1.0f;
    const float sy = size.height > 0.0f ? std::min(box.height() / size.height, 1.0f) : 1.0f;
    title_image_->transform.value =
        placed(x + box.left + box.width() * 0.5f, y + box.top + box.height() * 0.5f, sx, sy * v, target->size);
    if (auto drawn =
            title_image_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera));
        !drawn) {
      return drawn;
    }
  }
  return {};
}

void PanelBase::dispose_base() {
  for (const auto& child : base_.children) {
    const auto strong = vxk::upgrade_weak_or_panic(child.entity);
    strong->lock()->dispose();
  }
  // Set last; from here on check stops the panel's operations, a second dispose included.
  disposed_ = true;
}

void PanelBase::dispose() {
  check();
  title_image_.reset();
  flip_.reset();
  dispose_base();
}

const PanelInfo& PanelBase::info() const {
  check();
  return info_;
}

PanelInfo& PanelBase::info_mut() {
  check();
  return info_;
}

// Panels without a value accept the keys and change nothing. What such an item does on a push is
// its action, which the panel list runs after this call.
void PanelBase::push() { check(); }
void PanelBase::decrement() { check(); }
void PanelBase::increment() { check(); }

// Both flips animate one variable, so index 0 is the vertical scale.
float PanelBase::flip_scale() const {
  if (!flip_ || flip_->variables.empty()) return 1.0f;
  return static_cast<float>(flip_->value(0));
}

const RectF& PanelBase::value_rect() const {
  check();
  return value_rect_;
}

// The strip starts fully open, whatever an earlier flip left. With delay 0.02 and speed 0.5 it
// holds for 0.04, shuts in 0.2 and opens in 0.2. The speed divides the times, so it must be above
// zero. If scheduling fails, the former flip stays in place.
vxk::Result<void> PanelBase::start_flip_in(const SharedAnimation& animation, double delay, double speed) {
  check();
  using Kind = zorvan_stages_common::TransitionStep::Kind;
  const std::array<double, 1> initial{1.0};
  const std::array steps{zorvan_stages_common::TransitionStep{0, Kind::Constant, delay / speed, 0.0},
                         zorvan_stages_common::TransitionStep{0, Kind::Linear, 0.1 / speed, 0.0},
                         zorvan_stages_common::TransitionStep{0, Kind::Linear, 0.1 / speed, 1.0}};
  const auto system = animation->read();
  auto built = zorvan_stages_common::schedule_animation(*system, initial, steps, 1.0f);
  if (!built) return std::unexpected(std::move(built.error()));
  flip_ = std::move(*built);
  return {};
}

vxk::Result<void> PanelBase::start_flip_out(const SharedAnimation& animation, double delay, double speed) {
  check();
  using Kind = zorvan_stages_common::TransitionStep::Kind;
  // Taken from the running flip before that is replaced, so a strip caught half open closes from
  // there without a jump. It then stays shut until another flip replaces this one or deactivate
  // drops it.
  const std::array<double, 1> initial{static_cast<double>(flip_scale())};
  const std::array steps{zorvan_stages_common::TransitionStep{0, Kind::Constant, delay / speed, 0.0},
                         zorvan_stages_common::TransitionStep{0, Kind::Linear, 0.1 / speed, 0.0}};
  const auto system = animation->read();
  auto built = zorvan_stages_common::schedule_animation(*system, initial, steps, 1.0f);
  if (!built) return std::unexpected(std::move(built.error()));
  flip_ = std::move(*built);
  return {};
}

ActionPanelEntity::ActionPanelEntity(const WeakResources& resources, PanelColor color, std::string name,
                                     std::string description)
    : PanelBase(resources, color, std::move(name), std::move(description)) {
  // Selects the "System" strip and the action title box in draw; the colour passed in stays in the
  // record but does not choose the strip.
  info_.kind = PanelKind::Action;
}

vxk::Result<void> activate_panel_tree(const PanelRef& panel, AppContext& context, RenderTargetWeak render_target) {
  return walk(panel, [&](SettingsPanel& p) { return p.activate(context, render_target); });
}

vxk::Result<void> deactivate_panel_tree(const PanelRef& panel, AppContext& context) {
  return walk(panel, [&](SettingsPanel& p) { return p.deactivate(context); });
}

// An error also leaves the panels after it without their update for that frame, since the walk
// ends there.
vxk::Result<void> update_panel_tree(const PanelRef& panel, AppContext& context, RenderTargetWeak render_target) {
  return walk(panel, [&](SettingsPanel& p) { return p.update(context, render_target); });
}

}  // namespace zorvan_stages::stage05_settings
