/*
 * Shows the focused node's five difficulty slots, drawn from back to front: panel, labels, number
 * rows, rank marks, current-slot frame. On each draw the node is locked, its song's charts are
 * turned into slot values and rates, and these become quads placed by area relative to
 * panel_position. The number rows share one font object and the number and mark batches share
 * quads_, so the order of setting text, appending, drawing and clearing matters. Activation loads
 * the resources and clears the focus; focused_node has to be set after it for anything to appear.
 */
#include "level_and_results.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/play_result.hpp>

namespace zorvan_stages::select_song {
namespace {

// Panel-relative rectangles of slot 0, the bottom row; area moves them up for the other slots. The
// number rows use only left and top, the labels, marks and frame the centre.
constexpr RectF kRateArea{193, 418, 343, 471};
constexpr RectF kIdealRateArea{371, 437, 467, 471};
constexpr RectF kLevelArea{58, 411, 148, 471};
constexpr RectF kLabelArea{75, 389, 149, 406};
constexpr RectF kRankArea{172, 388, 210, 424};
constexpr RectF kIdealRankArea{362, 388, 378, 404};
constexpr RectF kCurrentFrameArea{1, 381, 481, 479};

using zorvan_core::song_and_score::kDefaultLevelLabels;
using zorvan_core::song_and_score::Score;

}  // namespace

LevelAndResultsEntity::LevelAndResultsEntity() { label_texts_.reserve(5); }

// Slot 2 lies 186 px higher than slot 0: a top of 411 becomes 225. The width and height stay the
// same.
RectF LevelAndResultsEntity::area(const RectF& slot0, std::uint32_t slot) {
  const float dy = 93.0f * static_cast<float>(slot);
  return {slot0.left, slot0.top - dy, slot0.right, slot0.bottom - dy};
}

std::string LevelAndResultsEntity::level_text(const SlotValue& v) {
  switch (v.kind) {
    case SlotValue::Kind::NoChart: return "    ";
    case SlotValue::Kind::NoValue: return "-.--";
    case SlotValue::Kind::Value: break;
  }
  // The cap keeps the text at four characters, so the split after the first one always leaves a
  // single digit before the point: 12.5 is shown as "9.99".
  return fmt::format("{:4.2f}", std::min(v.value, 9.99));
}

std::string LevelAndResultsEntity::rate_text(const SlotValue& v) {
  switch (v.kind) {
    case SlotValue::Kind::NoChart: return "      ";
    case SlotValue::Kind::NoValue: return " --.--";
    case SlotValue::Kind::Value: break;
  }
  // The number is padded to six characters, which keeps the point in fourth place: 85.5 gives "
  // 85.50%" and 100 gives "100.00%".
  return fmt::format("{:6.2f}%", std::min(v.value, 100.0));
}

// Levels are cut after 1 character and rates after 3, so that the part from the point on can be
// drawn smaller: "7.25" gives "7" and ".25", " 85.50%" gives " 85" and ".50%". A head longer than
// the text leaves the rest empty.
std::pair<std::string, std::string> LevelAndResultsEntity::split(const std::string& text, std::size_t head) {
  // Every character of these texts is a single byte.
  const std::size_t n = std::min(head, text.size());
  return {text.substr(0, n), text.substr(n)};
}

std::string_view LevelAndResultsEntity::rank_name(double r) {
  // Tested from the highest threshold down, each bound inclusive: 80.0 is "S", 79.99 is "A". NaN
  // fails every comparison and reaches the last return.
  if (r >= 95.0) return "SS";
  if (r >= 80.0) return "S";
  if (r >= 73.0) return "A";
  if (r >= 63.0) return "B";
  if (r >= 53.0) return "C";
  if (r >= 43.0) return "D";
  return "E";
}

vxk::Result<void> LevelAndResultsEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  difficulty = 0;
  focused_node.reset();
  panel_image_ = load_texture(context, localized(context, "select/level_panel"));
  number_font_.reset();
  // Without a font the number rows are left out, while the panel, labels and marks can still be
  // drawn.
  if (auto font = vxk::graphics::SpriteText::create(*context.graphics_system, builtin(kDigits), builtin(kDigitsMap))) {
    number_font_ = std::move(*font);
  }
  rank_mark_image_ = load_texture(context, kRankMarks);
  rank_mark_rects_ = load_map(kRankMarksMap);
  current_frame_image_ = load_texture(context, kCurrentFrame);
  label_texts_.clear();
  for (int i = 0; i < 5; ++i) {
    auto text = vxk::graphics::TextTexture2D::create(*context.graphics_system);
    if (!text) {
      // An empty entry holds the place of a failed label, because the index in label_texts_ is the
      // slot number.
      label_texts_.emplace_back();
      continue;
    }
    text->set_font_family("Century Gothic");
    text->set_font_size(16.0f);
    text->set_font_weight(700);
    text->set_text_color({1.0f, 1.0f, 1.0f, 1.0f});
    text->set_word_wrapping(1);
    label_texts_.emplace_back(std::move(*text));
  }
  return {};
}

vxk::Result<void> LevelAndResultsEntity::deactivate(AppContext&) {
  check();
  focused_node.reset();
  label_texts_.clear();
  text_sheet_.reset();
  panel_image_.reset();
  number_font_.reset();
  rank_mark_image_.reset();
  rank_mark_rects_.reset();
  current_frame_image_.reset();
  return {};
}

void LevelAndResultsEntity::draw_labels(AppContext& context, const RenderTargetTexture2D& target,
                                        const std::optional<Camera>& camera) {
  for (std::size_t i = 0; i < label_texts_.size() && i < 5; ++i) {
    auto& label = label_texts_[i];
    // An empty label, as set for a slot without a chart, adds nothing to the sheet.
    if (!label || label->text().empty()) continue;
    // Made first: a label whose text changed this frame is measured by its own text, not the one before.
    static_cast<void>(label->update_texture(*context.graphics_system));
    const float width = label->layout_size().width;
    // Squeezes a long label to the 74 px width of kLabelArea: 148 px gives 0.5. Shorter ones are
    // never stretched, and a width of 0 does not reach the division.
    const float sx = width > 0.0f ? std::min(74.0f / width, 1.0f) : 1.0f;
    const RectF a = area(kLabelArea, static_cast<std::uint32_t>(i));
    // Converts from pixels with y down to a centred origin with y up. On a 1920 x 1080 target with
    // the default panel position, slot 0 has its centre at (567, 948.5), which becomes (-393,
    // -408.5).
    label->transform.value =
        scale_translate(sx, 1.0f, panel_position.x + (a.left + a.right) / 2.0f - target.size.width / 2.0f,
                        target.size.height / 2.0f - (panel_position.y + (a.top + a.bottom) / 2.0f));
    text_sheet_.add(label->texture(), label->transform.matrix());
  }
  // Five small texts: one draw from the sheet rather than one each.
  static_cast<void>(text_sheet_.draw(*context.graphics_system, &target, camera_of(camera)));
}

void LevelAndResultsEntity::append_row(const SizeF& target_size, const std::array<SlotValue, 5>& values, bool level_row,
                                       const RectF& slot0, float head_scale, float tail_scale,
                                       std::vector<TextureDrawParam>& quads) {
  if (!number_font_) return;
  auto& font = *number_font_;
  for (std::uint32_t i = 0; i < 5; ++i) {
    const auto text = level_row ? level_text(values[i]) : rate_text(values[i]);
    const auto [head, tail] = split(text, level_row ? 1 : 3);
    // The font holds one text at a time. The tail is set here just to measure its height, then the
    // head is set and appended, and the tail is set again for its own quads; append_placed must
    // run before the next set_text.
    font.set_text(tail);
    const float tail_h = font.height() * tail_scale;
    font.set_text(head);
    const float head_w = font.width() * head_scale;
    const float head_h = font.height() * head_scale;
    const RectF a = area(slot0, i);
    const float left = panel_position.x + a.left;
    const float top = panel_position.y + a.top;
    font.transform.value = at_top_left(left, top, head_w, head_h, target_size, head_scale, head_scale);
    font.append_placed(quads);
    font.set_text(tail);
    const float tail_w = font.width() * tail_scale;
    const float bottom = top + std::max(head_h, tail_h) - 2.0f;
    font.transform.value =
        at_top_left(left + head_w, bottom - tail_h, tail_w, tail_h, target_size, tail_scale, tail_scale);
    font.append_placed(quads);
  }
}

void LevelAndResultsEntity::append_marks(const SizeF& target_size, const std::array<std::optional<double>, 5>& rates,
                                         const RectF& slot0, float scale, std::vector<TextureDrawParam>& quads) const {
  if (!rank_mark_rects_) return;
  for (std::uint32_t i = 0; i < 5; ++i) {
    // A slot without a rate gets no mark, but a rate of 0 does count and gets "E".
    if (!rates[i]) continue;
    const RectF a = area(slot0, i);
    quads.push_back(
        {scale_translate(scale, scale, panel_position.x + (a.left + a.right) / 2.0f - target_size.width / 2.0f,
                         target_size.height / 2.0f - (panel_position.y + (a.top + a.bottom) / 2.0f)),
         std::nullopt, rank_mark_rects_->get(rank_name(*rates[i]))});
  }
}

vxk::Result<void> LevelAndResultsEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // With no focus, or a node that no longer exists, nothing is drawn at all, not even the panel.
  if (!focused_node) return {};
  const auto node = focused_node->lock();
  if (!node) return {};
  // This read lock on the node is held until draw returns.
  const auto n = node->read();
  std::optional<std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Song>>> song;
  if (n->node_type == NodeType::Song && n->song) song = vxk::upgrade_weak_or_panic(*n->song);

  // Labels: the default ones for RANDOM SELECT, the charts' own for a song. A slot without a chart gets an
  // empty label, so no label of an earlier song stays beside it.
  std::array<std::optional<zorvan_core::song_and_score::WeakScore>, 5> scores{};
  if (song) scores = (*song)->read()->scores();
  for (std::size_t i = 0; i < label_texts_.size() && i < 5; ++i) {
    auto& label = label_texts_[i];
    if (!label) continue;
    // For other node types the labels keep their former text, which does no harm since draw_labels
    // is called only for RANDOM SELECT and songs.
    if (n->node_type == NodeType::RandomSelect) {
      label->set_text(kDefaultLevelLabels[i]);
    } else if (song) {
      label->set_text(scores[i] ? vxk::upgrade_weak_or_panic(*scores[i])->read()->label : std::string());
    }
  }
  auto& g = *context.graphics_system;
  if (panel_image_) {
    panel_image_->transform.value = at_top_left(panel_position.x, panel_position.y, panel_image_->size.width,
                                                panel_image_->size.height, target->size);
    static_cast<void>(panel_image_->draw(g, target.get(), camera_of(camera)));
  }
  if (n->node_type == NodeType::RandomSelect) {
    draw_labels(context, *target, camera);
  } else if (song) {
    draw_labels(context, *target, camera);
    std::array<SlotValue, 5> levels{}, rates{}, ideals{};
    std::array<std::optional<double>, 5> rank_rates{}, ideal_rank_rates{};
    const auto config = context.config->read();
    for (std::size_t i = 0; i < 5; ++i) {
      // A slot without a chart keeps the default NoChart values, so its rows print blanks, and its
      // empty rates give no marks.
      if (!scores[i]) continue;
      const auto chart = vxk::upgrade_weak_or_panic(*scores[i]);
      const auto c = chart->read();
      // A level of 0 or less means the chart has no value to show: "-.--" is printed instead of
      // "0.00".
      levels[i] = c->score.Level > 0.0 ? SlotValue{SlotValue::Kind::Value, c->score.Level}
                                       : SlotValue{SlotValue::Kind::NoValue, 0.0};
      rates[i] = ideals[i] = {SlotValue::Kind::NoValue, 0.0};
      // Both rates need a record that is present, marked current and has judged notes. Otherwise
      // the chart shows " --.--" twice and no rank marks.
      if (c->record_current && c->record && zorvan_core::play_result::has_judged_notes(*c->record)) {
        const double rate = zorvan_core::play_result::achievement_rate(*c->record);
        const double ideal = zorvan_core::play_result::ideal_achievement_rate(*c->record, *config);
        if (rate > 0.0) rates[i] = {SlotValue::Kind::Value, rate};
        if (ideal > 0.0) ideals[i] = {SlotValue::Kind::Value, ideal};
        // Stored even when the rate is 0, unlike the number above: such a record shows " --.--"
        // beside an "E" mark.
        rank_rates[i] = rate;
        ideal_rank_rates[i] = ideal;
      }
    }
    // The three number rows, all shrunk, come from one sheet: one batch.
    std::vector<TextureDrawParam>& quads = quads_;
    quads.clear();
    append_row(target->size, levels, true, kLevelArea, 0.6f, 0.4f, quads);
    append_row(target->size, rates, false, kRateArea, 0.55f, 0.375f, quads);
    append_row(target->size, ideals, false, kIdealRateArea, 0.363f, 0.2475f, quads);
    if (number_font_) static_cast<void>(number_font_->draw_placed(quads, g, target.get(), camera_of(camera)));
    // The marks at full size sit texel on pixel, the small ones do not: a batch each keeps the renderer's
    // nearest sample for the first.
    for (const auto& [marks, slot0, scale] :
         {std::tuple{&rank_rates, kRankArea, 1.0f}, std::tuple{&ideal_rank_rates, kIdealRankArea, 0.42f}}) {
      // Emptied before each batch; otherwise the number quads or the large marks would be drawn
      // again from the mark sheet.
      quads.clear();
      append_marks(target->size, *marks, slot0, scale, quads);
      if (rank_mark_image_) {
        static_cast<void>(rank_mark_image_->draw_batch(quads, g, target.get(), camera_of(camera)));
      }
    }
  }
  if (current_frame_image_) {
    // A difficulty above 4 is framed as slot 4, whose area has its top at 381 - 372 = 9. The frame
    // is drawn for every node type, last, so it lies over the rows.
    const RectF a = area(kCurrentFrameArea, std::min<std::uint32_t>(difficulty, 4));
    current_frame_image_->transform.value = centred_at(panel_position.x + (a.left + a.right) / 2.0f,
                                                       panel_position.y + (a.top + a.bottom) / 2.0f, target->size);
    static_cast<void>(current_frame_image_->draw(g, target.get(), camera_of(camera)));
  }
  return {};
}

void LevelAndResultsEntity::dispose() {
  check();
  focused_node.reset();
  label_texts_.clear();
  text_sheet_.reset();
  panel_image_.reset();
  number_font_.reset();
  rank_mark_image_.reset();
  rank_mark_rects_.reset();
  current_frame_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::select_song
