/*
 * Lays out and draws the play's numbers from a sprite sheet and two digit fonts. Activation loads
 * the resources, turns the play result into seven rows and schedules one storyboard with a panel
 * opacity and eight pairs of opacity and offset. Each draw reads the variables' present values,
 * builds the panel quads as one batch, then fits each text into its box on top. The row values are
 * copied at activation, while the fast and slow counts are read from the play result at each draw.
 * Both layouts return nothing unless the rows and pairs are complete, so a release or a half-built
 * animation leaves nothing to draw.
 */
#include "stage08_result/result_parameters_entity.hpp"

#include <algorithm>
#include <cstdio>

#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/play_info.hpp>

namespace zorvan_stages::stage08_result {
namespace {

using zorvan_core::判定種別;
using zorvan_stages_common::builtin;
using zorvan_stages_common::centred_at;
using zorvan_stages_common::load_map;
using zorvan_stages_common::load_texture;
using zorvan_stages_common::scale_translate;

constexpr std::size_t kRowCount = 7;
// One more than the rows: pairs 0 to 6 move the rows, and pair 7 moves the fast/slow box with its
// bars and counts.
constexpr std::size_t kPairCount = 8;

std::string spaces_to_o(std::string text) {
  std::replace(text.begin(), text.end(), ' ', 'o');
  return text;
}

std::optional<vxk::graphics::SpriteText> load_font(const AppContext& context, std::string_view image,
                                                   std::string_view map) {
  // A missing graphics system or a font that cannot be created becomes an absent font instead of
  // an error, so activation goes on and `draw` leaves out the texts.
  if (!context.graphics_system) return std::nullopt;
  auto font = vxk::graphics::SpriteText::create(*context.graphics_system, builtin(image), builtin(map));
  if (!font) return std::nullopt;
  return std::move(*font);
}

/// The translation that puts a w × h quad's top-left corner at (x, y).
Matrix4x4 top_left_at(float x, float y, float w, float h, SizeF target) {
  return centred_at(x + w * 0.5f, y + h * 0.5f, target);
}

float width_of(const RectF& r) { return r.right - r.left; }
float height_of(const RectF& r) { return r.bottom - r.top; }

}  // namespace

std::string ResultParametersEntity::count_text(std::uint32_t value, std::uint32_t digits) {
  const std::string all = std::string(8, ' ') + std::to_string(value);
  // The smaller of the two lengths keeps the subtraction below from wrapping: value 57 with 12
  // digits asked has 10 characters, and they are kept whole. A value wider than its field keeps
  // its last digits, so 12345 in 4 digits gives "2345".
  const std::size_t keep = std::min<std::size_t>(digits, all.size());
  return spaces_to_o(all.substr(all.size() - keep));
}

std::string ResultParametersEntity::rate_text(std::uint32_t rate) {
  char text[16];
  // The width is a minimum, so 100 gives "100%" without padding. Ten digits, the percent sign and
  // the terminator still fit the 16 bytes.
  std::snprintf(text, sizeof text, "%3u%%", rate);
  return spaces_to_o(text);
}

std::string ResultParametersEntity::fast_slow_text(std::uint32_t count) {
  char text[16];
  std::snprintf(text, sizeof text, "%4u", count);
  return spaces_to_o(text);
}

std::vector<ResultParameterRow> ResultParametersEntity::rows_of(const zorvan_core::play_result::PlayResult& r) {
  struct Def {
    const char* name;
    判定種別 kind;
    float y;
  };
  static constexpr Def kJudgements[] = {{"Perfect", 判定種別::Perfect, 56.0f},
                                        {"Great", 判定種別::Great, 92.0f},
                                        {"Good", 判定種別::Good, 128.0f},
                                        {"Ok", 判定種別::Ok, 164.0f},
                                        {"Miss", 判定種別::Miss, 200.0f}};
  std::vector<ResultParameterRow> rows;
  for (const auto& d : kJudgements) {
    // The three rectangle names are formed from this one, such as "PerfectPanel", "PerfectNum" and
    // "PerfectRate", so the table's names must match the entries of the panel map.
    const std::string name = d.name;
    rows.push_back({name + "Panel",
                    name + "Num",
                    name + "Rate",
                    {41.0f, d.y},
                    4,
                    r.判定別ヒット数.at(d.kind),
                    r.judgement_rates.at(d.kind)});
  }
  // A play without notes gives 0 instead of dividing by zero. The division drops the fraction: a
  // combo of 150 in 400 notes gives 37.
  const std::uint32_t combo_rate = r.total_notes == 0 ? 0u : r.max_combo * 100u / r.total_notes;
  rows.push_back({"MaxComboPanel", "MaxComboNum", "MaxComboRate", {41.0f, 236.0f}, 4, r.max_combo, combo_rate});
  // The score must stay the last row, because `text_layout` leaves the last row out when it looks
  // up the rate rectangles.
  rows.push_back({"ScorePanel", "ScoreNum", "", {41.0f, 273.0f}, 7, r.score, 0});
  return rows;
}

void ResultParametersEntity::release() {
  panel_image_.reset();
  panel_rects_.reset();
  number_font_.reset();
  fast_slow_font_.reset();
  panel_opacity_.reset();
  storyboard_.reset();
  rows_.clear();
  row_animations_.clear();
}

vxk::Result<void> ResultParametersEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  panel_image_.reset();
  panel_image_ = load_texture(context, kPanel);
  panel_rects_ = load_map(kPanelMap);
  number_font_.reset();
  number_font_ = load_font(context, kDarkDigits, kDarkDigitsMap);
  fast_slow_font_.reset();
  fast_slow_font_ = load_font(context, kWhiteDigits, kWhiteDigitsMap);
  {
    const auto play_info = context.play_info->read();
    // The rows are a copy, so both locks can be released at the end of this block.
    rows_ = rows_of(*play_info->play_result.read());
  }

  // This guard is declared before the builder and held to the end of the method, since the builder
  // refers to the system until the storyboard is scheduled.
  const auto animation = context.animation_system->read();
  const double k = static_cast<double>(base_.animation_speed);
  StoryboardBuilder sb(*animation);
  panel_opacity_ = sb.variable(0.0);
  // At speed 1 the panel stays hidden for 0.5 s and is opaque at 1.0 s, when the first row starts.
  // Speed 2 halves these times.
  if (auto r = sb.constant(panel_opacity_, 0.5 / k); !r) return r;
  if (auto r = sb.linear(panel_opacity_, 0.5 / k, 1.0); !r) return r;
  // Emptied before the pairs are rebuilt: if a step below fails, the count stays under eight and
  // the layouts return nothing.
  row_animations_.clear();
  for (std::size_t i = 0; i < kPairCount; ++i) {
    // Each pair starts 0.05 s after the one before it. At speed 1, pair 0 runs from 1.0 to 1.5 s
    // and pair 7 from 1.35 to 1.85 s.
    const double d = (1.0 + 0.05 * static_cast<double>(i)) / k;
    auto opacity = sb.variable(0.0);
    auto offset = sb.variable(70.0);
    if (auto r = sb.constant(opacity, d); !r) return r;
    if (auto r = sb.linear(opacity, 0.5 / k, 1.0); !r) return r;
    // The offset waits exactly as long as the opacity, so a row starts to slide at the moment it
    // starts to appear.
    if (auto r = sb.constant(offset, d); !r) return r;
    // The offset goes from 70 to 0 but arrives with a positive velocity, so it dips below 0 just
    // before the end: the row slides slightly past its place to the left and comes back.
    if (auto r = sb.cubic(offset, 0.5 / k, 0.0, 500.0); !r) return r;
    row_animations_.emplace_back(std::move(opacity), std::move(offset));
  }
  auto scheduled = sb.schedule();
  if (!scheduled) return std::unexpected(std::move(scheduled.error()));
  // Kept so that `skip_animation` can end the animation early.
  storyboard_ = std::move(*scheduled);
  return {};
}

vxk::Result<void> ResultParametersEntity::deactivate(AppContext&) {
  check();
  release();
  return {};
}

void ResultParametersEntity::dispose() {
  check();
  release();
  dispose_children_and_finish();
}

void ResultParametersEntity::skip_animation() {
  check();
  // A failed activation leaves no storyboard; a skip then has nothing to end.
  if (storyboard_) static_cast<void>(storyboard_->finish(0.0));
}

// Does not check j; both layouts first make sure that there are eight pairs.
std::pair<float, float> ResultParametersEntity::pair_values(std::size_t j) const {
  const auto& [opacity, offset] = row_animations_[j];
  return {static_cast<float>(opacity->get_value()), static_cast<float>(offset->get_value())};
}

std::vector<TextureDrawParam> ResultParametersEntity::panel_layout(const zorvan_core::play_result::PlayResult& result,
                                                                   SizeF target) const {
  std::vector<TextureDrawParam> quads;
  if (!panel_rects_ || !panel_opacity_ || row_animations_.size() != kPairCount || rows_.size() != kRowCount) {
    return quads;
  }
  const RectangleMap& rects = *panel_rects_;
  const float X = position.x;
  const float Y = position.y;
  // The width and height serve to turn the corner into a centre for the translation. They apply no
  // scaling, so a quad's size has to agree with its source rectangle.
  const auto quad = [&](const RectF& source, float x, float y, float w, float h, float opacity) {
    quads.push_back({top_left_at(x, y, w, h, target), opacity, source});
  };
  // The plate comes first in the batch, with the rows, the box and the bars after it. It uses its
  // own opacity and does not slide.
  const RectF& panel = rects.get("Panel");
  quad(panel, X, Y, width_of(panel), height_of(panel), static_cast<float>(panel_opacity_->get_value()));
  for (std::size_t i = 0; i < kRowCount; ++i) {
    const auto [o, s] = pair_values(i);
    const RectF& r = rects.get(rows_[i].panel_rect);
    quad(r, X + rows_[i].offset.x + s, Y + rows_[i].offset.y, width_of(r), height_of(r), o);
  }
  const auto [o7, s7] = pair_values(7);
  const RectF& box = rects.get("FastSlowPanel");
  quad(box, X + 33.0f + s7, Y + 318.0f, width_of(box), height_of(box), o7);
  const auto bar = [&](std::string_view name, bool slow, float y) {
    const float f = result.total_notes == 0
                        ? 0.0f
                        : static_cast<float>(result.fast_slow_count(slow)) / static_cast<float>(result.total_notes);
    // A copy, because the right edge is changed next and the map's entry must keep its full width
    // for later draws.
    RectF source = rects.get(name);
    const float w = f * 189.0f;
    // Shortening the source crops the bar instead of squeezing it, and its left end stays in
    // place. With 100 fast hits in 400 notes, f is 0.25 and the bar is 47.25 px wide.
    source.right = source.left + w;
    quad(source, X + 198.0f + s7, y, w, 30.0f, o7);
  };
  bar("FastGauge", false, Y + 328.0f);
  bar("SlowGauge", true, Y + 355.0f);
  return quads;
}

std::vector<ResultParametersEntity::TextBox> ResultParametersEntity::text_layout(
    const zorvan_core::play_result::PlayResult& result) const {
  std::vector<TextBox> texts;
  if (!panel_rects_ || row_animations_.size() != kPairCount || rows_.size() != kRowCount) return texts;
  const RectangleMap& rects = *panel_rects_;
  const float X = position.x;
  const float Y = position.y;
  for (std::size_t i = 0; i < kRowCount; ++i) {
    const auto [o, s] = pair_values(i);
    const RectF& n = rects.get(rows_[i].number_rect);
    // From the number's rectangle the place takes the left edge alone, as a distance from the
    // row's left; the height on screen comes from the row. The first row at the default position
    // has y = 600 + 56 = 656.
    texts.push_back({count_text(rows_[i].value, rows_[i].digits),
                     {X + rows_[i].offset.x + n.left + s, Y + rows_[i].offset.y, width_of(n), height_of(n)},
                     std::clamp(o, 0.0f, 1.0f),
                     false});
  }
  // Stops before the score row, whose rate rectangle name is empty and must not be looked up.
  for (std::size_t i = 0; i + 1 < kRowCount; ++i) {
    const auto [o, s] = pair_values(i);
    const RectF& r = rects.get(rows_[i].rate_rect);
    texts.push_back({rate_text(rows_[i].rate),
                     {X + rows_[i].offset.x + r.left + s, Y + rows_[i].offset.y, width_of(r), height_of(r)},
                     std::clamp(o, 0.0f, 1.0f),
                     false});
  }
  const auto [o7, s7] = pair_values(7);
  // P and Q repeat the corner at which `panel_layout` puts the box; change both places together or
  // the counts drift off it.
  const float P = X + 33.0f + s7;
  const float Q = Y + 318.0f;
  const RectF& box = rects.get("FastSlowPanel");
  const auto fast_slow = [&](std::string_view name, bool slow) {
    const RectF& r = rects.get(name);
    texts.push_back({fast_slow_text(result.fast_slow_count(slow)),
                     {P + (r.left - box.left), Q + (r.top - box.top), width_of(r), height_of(r)},
                     std::clamp(o7, 0.0f, 1.0f),
                     true});
  };
  fast_slow("FastNum", false);
  fast_slow("SlowNum", true);
  return texts;
}

vxk::Result<void> ResultParametersEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                               const std::optional<Camera>& camera) {
  check();
  const auto play_info = context.play_info->read();
  // The guard stays alive through the whole draw, as both layouts read the result through it.
  const auto result = play_info->play_result.read();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const SizeF size = target->size;
  if (panel_image_) {
    const auto quads = panel_layout(*result, size);
    if (!quads.empty()) {
      // The quads carry their full placement, so the picture's own transform has to be neutral.
      panel_image_->transform.value = Matrix4x4::identity();
      static_cast<void>(panel_image_->draw_batch(quads, *context.graphics_system, target.get(),
                                                 zorvan_stages_common::camera_of(camera)));
    }
  }
  // Both fonts are needed; if one is absent, no text is drawn, not even those of the other.
  if (number_font_ && fast_slow_font_) {
    for (const TextBox& t : text_layout(*result)) {
      auto& font = t.white ? *fast_slow_font_ : *number_font_;
      // Two fonts serve all the texts in turn, so text, transform and opacity are set again before
      // each draw. The text goes first because the width and height read below depend on it.
      font.set_text(t.text);
      // An empty size would make the scale below divide by zero.
      if (font.width() <= 0.0f || font.height() <= 0.0f) continue;
      // Width and height are scaled separately so the text fills its box exactly: a text 68 wide
      // in a box 34 wide is scaled by 0.5 across, whatever its height needs.
      font.transform.value = scale_translate(t.box.w / font.width(), t.box.h / font.height(), 0.0f, 0.0f) *
                             top_left_at(t.box.x, t.box.y, t.box.w, t.box.h, size);
      font.opacity = t.opacity;
      static_cast<void>(font.draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
    }
  }
  return {};
}

}  // namespace zorvan_stages::stage08_result
