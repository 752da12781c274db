#include "song_list_entity.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/play_result.hpp>
#include <zorvan_core/src/songs_info/background_update.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>

namespace zorvan_stages::select_song {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::select_song::song_list_entity";
constexpr float kRowLeft = 1072.0f;
using zorvan_core::song_and_score::Score;
using zorvan_core::song_and_score::SharedScore;

SharedNode upgrade_or_none(const std::optional<WeakNode>& weak) { return weak ? weak->lock() : nullptr; }

}  // namespace

// ---- preview sound ----

void PreviewSoundPlayer::stop_all() {
  for (const auto& e : stop_events) e->set();
}

void PreviewSoundPlayer::start(const AppContext& context, vxk::MaskablePath path) {
  stop_all();
  auto stop = std::make_shared<vxk::ManualResetEvent>(false);
  stop_events.push_back(stop);
  if (!context.audio_system) return;
  const auto holder = context.audio_system->master_mixer();
  if (!holder) return;
  const auto mixer = holder->read();
  if (!mixer->has_value()) return;
  auto thread = vxk::spawn_thread("preview", [audio = audio, path = std::move(path), stop]() mutable {
    play_until_stopped(std::move(audio), path, stop);
  });
  if (thread) thread->detach();
}

void PreviewSoundPlayer::play_until_stopped(std::weak_ptr<vxk::audio::AudioSystem> audio, const vxk::MaskablePath& path,
                                            const std::shared_ptr<vxk::ManualResetEvent>& stop) {
  // A worker started just before shut-down may find the audio system gone: it then ends quietly.
  if (stop->is_set()) return;
  const auto system = audio.lock();
  if (!system) return;
  const auto format = system->mix_format();
  if (stop->is_set()) return;
  vxk::sleep_for(std::chrono::milliseconds(300));
  if (stop->is_set()) return;
  // A chart names its preview sound: a FIFO or a device would keep this worker from ever ending (refusals
  // are logged).
  if (!vxk::check_outside_file(path.unmasked(), vxk::OutsideFileKind::Sound)) return;
  auto source = vxk::audio::ClipAudioSource::from_file(path.unmasked(), format, std::nullopt, std::nullopt);
  if (!source) {
    const auto error = source.error().context("プレビューサウンドの生成に失敗しました。");
    vxk::log::error(kTarget, "プレビュー音声の生成に失敗しました。[{}], {}", path.masked(), error.to_string());
    return;
  }
  if (stop->is_set()) return;
  std::shared_ptr<vxk::audio::AudioSource> playing = *source;
  playing->set_loop(true);
  static_cast<void>(system->play_source(playing, false, std::nullopt));
  vxk::log::info(kTarget, "プレビュー音声の再生を開始しました。[{}]", path.masked());
  stop->wait();
  static_cast<void>(system->stop_source(playing->id()));
  vxk::log::info(kTarget, "プレビュー音声の再生を終了しました。[{}]", path.masked());
}

// ---- structure ----

SongListEntity::SongListEntity(const std::shared_ptr<vxk::audio::AudioSystem>& audio, vxk::timer::TimeSource clock)
    : clock_(std::move(clock)),
      preview_sound_(audio),
      scroll_timer_(clock_),
      box_wave_(zorvan_core::entity_system::make_entity<BoxWaveEntity>(clock_)),
      focus_frame_(zorvan_core::entity_system::make_entity<FocusFrameEntity>(clock_)),
      up_arrow_(zorvan_core::entity_system::make_entity<PadArrowWithActionEntity>(clock_)),
      down_arrow_(zorvan_core::entity_system::make_entity<PadArrowWithActionEntity>(clock_)) {
  base_.add_child(EntityChild::new_(box_wave_, 0.0, 10.0, true));
  base_.add_child(EntityChild::new_(focus_frame_, 0.0, 20.0, true));
  base_.add_child(EntityChild::new_(up_arrow_, 0.0, 50.0, true));
  base_.add_child(EntityChild::new_(down_arrow_, 0.0, 50.0, true));
}

vxk::Result<void> SongListEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  scroll_row = 5;
  scroll_timer_ = vxk::timer::IntervalTimer(clock_);
  no_image_texture_ = load_texture(context, "common/no_image.png");
  loading_image_texture_ = load_texture(context, "common/now_loading.png");
  rating_texture_ = load_texture(context, kRating);
  rating_rects_ = load_map(kRatingMap);
  achievement_badge_texture_ = load_texture(context, kBadge);
  achievement_gauge_texture_ = load_texture(context, kGauge);
  achievement_gauge_rects_ = load_map(kGaugeMap);
  number_font_.reset();
  if (context.graphics_system) {
    if (auto font =
            vxk::graphics::SpriteText::create(*context.graphics_system, builtin(kDigits), builtin(kDigitsMap))) {
      number_font_ = std::move(*font);
    }
  }
  preview_sound_.audio = context.audio_system;
  preview_sound_.stop_events.clear();
  last_focused_node.reset();
  last_score.reset();
  focus_frame_->lock_typed()->restart_animation();
  auto up = up_arrow_->lock_typed();
  up->set_direction(PadArrowDirection::Up);
  up->set_position(1860.0f, 490.0f);
  up->set_scale(1.4f);
  auto down = down_arrow_->lock_typed();
  down->set_direction(PadArrowDirection::Down);
  down->set_position(1860.0f, 610.0f);
  down->set_scale(1.4f);
  panel_texture_ = load_texture(context, kPanels);
  panel_rects_ = load_map(kPanelsMap);
  clear_mark_texture_ = load_texture(context, kClearMarks);
  clear_mark_rects_ = load_map(kClearMarksMap);
  {
    auto info = context.songs_info->write();
    request_focus_list_update(song_list::current_tree(*info), *context.background_update);
  }
  return {};
}

void SongListEntity::release() {
  no_image_texture_.reset();
  loading_image_texture_.reset();
  rating_texture_.reset();
  rating_rects_.reset();
  achievement_badge_texture_.reset();
  achievement_gauge_texture_.reset();
  achievement_gauge_rects_.reset();
  number_font_.reset();
  last_focused_node.reset();
  last_score.reset();
  panel_texture_.reset();
  panel_rects_.reset();
  clear_mark_texture_.reset();
  clear_mark_rects_.reset();
  text_sheet_.reset();
}

vxk::Result<void> SongListEntity::deactivate(AppContext&) {
  check();
  preview_sound_.stop_all();
  release();
  return {};
}

void SongListEntity::dispose() {
  check();
  release();
  dispose_children_and_finish();
}

// ---- navigation ----

void SongListEntity::scroll_step(std::int32_t& row, float& percent) {
  const std::int32_t d = std::abs(5 - row);
  const float speed = d < 2 ? 1.0f : d < 4 ? 2.0f : d < 6 ? 3.0f : 4.0f;
  const auto up = [&] {
    percent += speed;
    if (percent >= 100.0f) {
      percent -= 100.0f;
      row += 1;
    }
  };
  const auto down = [&] {
    percent -= speed;
    if (percent <= -100.0f) {
      percent += 100.0f;
      row -= 1;
    }
  };
  if (row < 5) {
    up();
  } else if (row > 5) {
    down();
  } else if (percent < 0.0f) {
    up();
  } else if (percent > 0.0f) {
    down();
  }
}

void SongListEntity::focus_previous(SongTree& tree, BackgroundUpdateRef updater) {
  check();
  if (song_list::focus_count(tree) == 0) return;  // nothing to move through
  scroll_row -= 1;
  tree.focus_previous();
  up_arrow_->lock_typed()->start_action();
  request_focused_node_update(tree, updater);
}

void SongListEntity::focus_next(SongTree& tree, BackgroundUpdateRef updater) {
  check();
  if (song_list::focus_count(tree) == 0) return;
  scroll_row += 1;
  tree.focus_next();
  down_arrow_->lock_typed()->start_action();
  request_focused_node_update(tree, updater);
}

void SongListEntity::enter_box(SongTree& tree, BackgroundUpdateRef updater) {
  check();
  const auto node = vxk::upgrade_weak_or_panic(tree.focused_node());
  if (node->read()->node_type != NodeType::Box) return;
  scroll_row = 5;
  tree.set_focus(node, 0);
  box_wave_->lock_typed()->start();
  request_focus_list_update(tree, updater);
}

void SongListEntity::leave_box(SongTree& tree, BackgroundUpdateRef updater) {
  check();
  const auto holder = vxk::upgrade_weak_or_panic(tree.focus_holder);
  std::optional<WeakNode> parent = holder->read()->parent_node;
  if (!parent) return;
  scroll_row = 5;
  tree.set_focus(*parent, std::nullopt);
  box_wave_->lock_typed()->start();
  request_focus_list_update(tree, updater);
}

void SongListEntity::stop_preview_sound() {
  check();
  preview_sound_.stop_all();
}

void SongListEntity::request_focused_node_update(const SongTree& tree, BackgroundUpdateRef updater) {
  check();
  request_node_update(tree.focused_node(), updater);
}

void SongListEntity::request_node_update(const WeakNode& node, BackgroundUpdateRef updater) {
  check();
  const auto n = vxk::upgrade_weak_or_panic(node);
  bool wanted = false;
  {
    const auto guard = n->read();
    wanted = guard->node_type == NodeType::Song && !guard->is_up_to_date;
  }
  if (wanted) song_list::add_nodes(*updater.write(), {node});
}

void SongListEntity::request_focus_list_update(const SongTree& tree, BackgroundUpdateRef updater) {
  check();
  auto u = updater.write();
  const auto list = tree.focus_list();
  std::vector<WeakNode> stale;
  std::vector<WeakNode> others;
  for (const auto& weak : list) {
    const auto n = vxk::upgrade_weak_or_panic(weak);
    const auto guard = n->read();
    if (!guard->is_up_to_date) stale.push_back(weak);
    if (guard->node_type != NodeType::Song) others.push_back(weak);
  }
  song_list::add_nodes_from_both_ends(*u, stale);
  song_list::add_nodes(*u, others);
}

std::string SongListEntity::preview_path(const std::string& score_path, const std::string& pre_sound) {
  namespace fs = std::filesystem;
  const fs::path joined = vxk::fs_path_of_text(score_path).parent_path() / fs::path(pre_sound);
  return joined.string();
}

void SongListEntity::start_preview(const AppContext& context, const Score& chart) {
  if (!chart.score.PreSound || chart.score.PreSound->empty()) return;
  preview_sound_.start(context, vxk::MaskablePath(preview_path(chart.score.ScorePath, *chart.score.PreSound)));
}

vxk::Result<void> SongListEntity::update(AppContext& context, RenderTargetWeak) {
  check();
  const auto info = context.songs_info->read();
  const auto& tree = song_list::current_tree(*info);
  const auto list_size = song_list::focus_count(tree);
  scroll_timer_.tick(vxk::Duration::from_millis(1), [this] { scroll_step(scroll_row, scroll_percent); });
  if (list_size == 0) return {};
  const auto focused = vxk::upgrade_weak_or_panic(tree.focused_node());
  const auto last = upgrade_or_none(last_focused_node);
  if (!same_node(last, focused)) {
    last_focused_node = WeakNode(focused);
    preview_sound_.stop_all();
    if (const auto chart = nearest_chart(focused, tree.difficulty_level)) {
      last_score = *chart;
      const auto score = vxk::upgrade_weak_or_panic(*chart);
      start_preview(context, *score->read());
    }
    return {};
  }
  bool song_with_song = false;
  {
    const auto n = focused->read();
    song_with_song = n->node_type == NodeType::Song && n->song.has_value();
  }
  if (!song_with_song) return {};
  const auto chart = nearest_chart(focused, tree.difficulty_level);
  const SharedScore now = chart ? vxk::upgrade_weak_or_panic(*chart) : nullptr;
  const SharedScore before = last_score ? last_score->lock() : nullptr;
  if (same_score(now, before)) return {};
  last_score = chart;
  preview_sound_.stop_all();
  if (now) start_preview(context, *now->read());
  return {};
}

// ---- drawing ----

std::size_t SongListEntity::first_index(std::size_t focused, std::int32_t scroll_row, std::size_t count) {
  const auto n = static_cast<std::int64_t>(count);
  const auto f = static_cast<std::int64_t>(focused) - static_cast<std::int64_t>(scroll_row);
  return static_cast<std::size_t>(((f % n) + n) % n);
}

float SongListEntity::row_y(int i, float scroll_percent) {
  return (static_cast<float>(i - 1) + scroll_percent / 100.0f) * 120.0f + 10.0f;
}

std::string SongListEntity::rate_text(double rate) { return fmt::format("{:6.2f}%", rate); }

std::vector<RowQuad> SongListEntity::gauge_quads(double rate, float y, const RectangleMap& gauge) {
  const RectF frame = gauge.get("Frame");
  const RectF left_cap = gauge.get("LeftCap");
  const RectF right_cap = gauge.get("RightCap");
  const RectF body = gauge.get("Body");
  const float fill = static_cast<float>(rate) * body.width() / 100.0f;
  const float top = y + 10.0f;
  std::vector<RowQuad> out;
  out.push_back({1423.0f, top, frame.width(), frame.height(), frame});
  out.push_back({1423.0f, top, left_cap.width(), left_cap.height(), left_cap});
  out.push_back({1423.0f + frame.width() - right_cap.width() - (body.width() - fill), top, right_cap.width(),
                 right_cap.height(), right_cap});
  if (rate > 0.0) {
    out.push_back({1423.0f + left_cap.width(), top + (frame.height() - body.height()) / 2.0f, fill, body.height(),
                   RectF{body.left, body.top, body.left + fill, body.bottom}});
  }
  return out;
}

std::string_view SongListEntity::clear_mark(std::uint32_t total_notes, std::uint32_t perfect, std::uint32_t max_combo) {
  if (perfect == total_notes) return "Excellent";
  if (max_combo == total_notes) return "FullCombo";
  return "Clear";
}

std::optional<std::string> SongListEntity::rating_label(std::uint32_t rating) {
  // A rating stored above 5 by hand or another program has no label: nothing is drawn for it.
  if (rating == 0 || rating > 5) return std::nullopt;
  return std::to_string(rating);
}

struct SongListEntity::RowNode {
  SharedNode node;
  float y = 0.0f;
};

vxk::Result<void> SongListEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                       const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto info = context.songs_info->read();
  const auto& tree = song_list::current_tree(*info);
  // Only the rows on screen are looked at, however long the list.
  const std::size_t count = song_list::focus_count(tree);
  if (count == 0) return {};  // an empty list has no rows
  const std::size_t focused = vxk::upgrade_weak_or_panic(tree.focus_holder)->read()->focused_index;
  const std::size_t first = first_index(focused, scroll_row, count);
  std::vector<RowNode> rows;
  rows.reserve(11);
  for (int i = 0; i < 11; ++i) {
    const std::size_t index = (first + static_cast<std::size_t>(i)) % count;
    rows.push_back({vxk::upgrade_weak_or_panic(song_list::focus_at(tree, index)), row_y(i, scroll_percent)});
  }
  draw_rows(context, *target, camera, rows, tree.difficulty_level);
  return {};
}

/// What a row shows beside its node's images, read once per frame: its kind and, for a song, the chart
/// nearest the chosen level with its rating and best record.
struct SongListEntity::RowFacts {
  NodeType type = NodeType::Song;
  std::optional<std::uint32_t> slot;
  std::uint32_t rating = 0;
  bool has_record = false;
  double rate = 0.0;
  std::string_view mark;
};

/// Where the rows are drawn.
struct SongListEntity::RowCanvas {
  vxk::sync::RwLockEx<vxk::graphics::GraphicsSystem>& g;
  const RenderTargetTexture2D& target;
  SizeF size;
  const Camera* cam;

  TextureDrawParam param(const RowQuad& q) const {
    return TextureDrawParam{at_top_left(q.x, q.y, q.w, q.h, size, q.w / q.source.width(), q.h / q.source.height()),
                            std::nullopt, q.source};
  }
  /// Draws one batch of `texture` with the quads `add` gives for each row (`add(row, params)`).
  template <class Add>
  void layer(Texture2D& texture, std::size_t rows, Add add) const {
    std::vector<TextureDrawParam> params;
    for (std::size_t r = 0; r < rows; ++r) add(r, params);
    static_cast<void>(texture.draw_batch(params, g, &target, cam));
  }
};

std::vector<SongListEntity::RowFacts> SongListEntity::read_row_facts(const std::vector<RowNode>& rows,
                                                                     std::uint32_t level) {
  std::vector<RowFacts> facts(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto n = rows[r].node->read();
    facts[r].type = n->node_type;
    if (n->node_type != NodeType::Song || !n->song) continue;
    const auto song = vxk::upgrade_weak_or_panic(*n->song);
    const auto s = song->read();
    const auto chart = s->nearest_score(level);
    if (!chart) continue;
    facts[r].slot = s->nearest_level(level);
    const auto score = vxk::upgrade_weak_or_panic(*chart);
    const auto c = score->read();
    facts[r].rating = c->score.Rating;
    if (c->record_current && c->record && zorvan_core::play_result::has_judged_notes(*c->record)) {
      facts[r].has_record = true;
      facts[r].rate = zorvan_core::play_result::achievement_rate(*c->record);
      facts[r].mark = clear_mark(c->record->TotalNotes, c->record->Perfect, c->record->MaxCombo);
    }
  }
  return facts;
}

void SongListEntity::draw_rows(AppContext& context, const RenderTargetTexture2D& target,
                               const std::optional<Camera>& camera, const std::vector<RowNode>& rows,
                               std::uint32_t level) {
  const RowCanvas canvas{*context.graphics_system, target, target.size, camera_of(camera)};
  const auto facts = read_row_facts(rows, level);
  draw_panels(canvas, rows, facts, level);
  draw_pictures_and_texts(canvas, rows, facts, level);
  draw_record_layers(canvas, rows, facts);
}

void SongListEntity::draw_panels(const RowCanvas& canvas, const std::vector<RowNode>& rows,
                                 const std::vector<RowFacts>& facts, std::uint32_t level) {
  if (!panel_texture_ || !panel_rects_) return;
  canvas.layer(*panel_texture_, rows.size(), [&](std::size_t r, std::vector<TextureDrawParam>& params) {
    const auto add = [&](std::string_view name) {
      params.push_back(canvas.param({kRowLeft, rows[r].y, 850.0f, 114.0f, panel_rects_->get(name)}));
    };
    switch (facts[r].type) {
      case NodeType::Back:
      case NodeType::RandomSelect:
      case NodeType::FindSongs: add("DarkPink"); break;
      case NodeType::Box:
      case NodeType::Root: add("Purple"); break;
      case NodeType::Song:
        add(kDifficultyNames[facts[r].slot.value_or(std::min<std::uint32_t>(level, 4))]);
        add("Song");
        break;
    }
  });
}

// The pictures sit apart from each other and from the texts (left of x 1214, the texts from 1222): the rows
// showing a placeholder share one batch of it, and every row's texts go out together from the text sheet after
// the pictures, titles and subtitles in row order.
void SongListEntity::draw_pictures_and_texts(const RowCanvas& canvas, const std::vector<RowNode>& rows,
                                             const std::vector<RowFacts>& facts, std::uint32_t level) {
  no_image_quads_.clear();
  loading_image_quads_.clear();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const bool is_song = facts[r].type == NodeType::Song;
    const bool has_picture = is_song || facts[r].type == NodeType::Root;
    std::optional<zorvan_core::song_trees::WeakTexture> picture;
    std::optional<zorvan_core::song_trees::WeakTextTexture> title;
    std::optional<zorvan_core::song_trees::WeakTextTexture> subtitle;
    bool up_to_date = false;
    {
      const auto n = rows[r].node->read();
      up_to_date = n->is_up_to_date;
      if (has_picture) picture = n->node_image_of(is_song, level);
      title = n->title_image_of(is_song, level);
      subtitle = n->subtitle_image_of(is_song, level);
    }
    if (has_picture) draw_row_picture(canvas, rows[r].y, picture, up_to_date);
    if (title && panel_rects_) add_row_text(canvas, *title, 1222.0f, rows[r].y + 20.0f, 1242.0f, true);
    if (subtitle) add_row_text(canvas, *subtitle, 1242.0f, rows[r].y + 70.0f, 1262.0f, false);
  }
  static_cast<void>(text_sheet_.draw(canvas.g, &canvas.target, canvas.cam));
  for (auto [placeholder, quads] :
       {std::pair{&no_image_texture_, &no_image_quads_}, std::pair{&loading_image_texture_, &loading_image_quads_}}) {
    if (!*placeholder || quads->empty()) continue;
    (*placeholder)->transform.value = Matrix4x4::identity();
    static_cast<void>((*placeholder)->draw_batch(*quads, canvas.g, &canvas.target, canvas.cam));
  }
}

void SongListEntity::draw_row_picture(const RowCanvas& canvas, float y,
                                      const std::optional<zorvan_core::song_trees::WeakTexture>& picture,
                                      bool up_to_date) {
  const auto placement = [&](const Texture2D& t) {
    const float sx = node_image_size_.width / std::max(1.0f, t.size.width);
    const float sy = node_image_size_.height / std::max(1.0f, t.size.height);
    return at_top_left(1124.0f, y + 12.0f, node_image_size_.width, node_image_size_.height, canvas.size, sx, sy);
  };
  if (picture) {
    const auto texture = vxk::upgrade_weak_or_panic(*picture);
    auto t = texture->write();
    t->transform.value = placement(*t);
    static_cast<void>(t->draw(canvas.g, &canvas.target, canvas.cam));
  } else if (const auto& placeholder = up_to_date ? no_image_texture_ : loading_image_texture_) {
    (up_to_date ? no_image_quads_ : loading_image_quads_)
        .push_back({placement(*placeholder), std::nullopt, std::nullopt});
  }
}

void SongListEntity::add_row_text(const RowCanvas& canvas, const zorvan_core::song_trees::WeakTextTexture& text,
                                  float x, float y, float right_margin, bool fit_height) {
  const auto texture = vxk::upgrade_weak_or_panic(text);
  auto t = texture->write();
  static_cast<void>(t->update_texture(canvas.g));
  const SizeF ts = t->layout_size();
  if (ts.width <= 0.0f || ts.height <= 0.0f) return;
  // As wide as the row leaves it, never enlarged; a title also no taller than the row.
  const float sx = std::min((canvas.size.width - right_margin) / ts.width, 1.0f);
  const float sy = fit_height ? std::min(114.0f / ts.height, 1.0f) : 1.0f;
  text_sheet_.add(t->texture(), at_top_left(x, y, ts.width * sx, ts.height * sy, canvas.size, sx, sy));
}

// Over the panels of the songs with a best record: the badge, the rate, the gauge and the clear mark; and the
// rating of every song.
void SongListEntity::draw_record_layers(const RowCanvas& canvas, const std::vector<RowNode>& rows,
                                        const std::vector<RowFacts>& facts) {
  const std::size_t n = rows.size();
  if (achievement_badge_texture_) {
    const RectF whole{0.0f, 0.0f, achievement_badge_texture_->size.width, achievement_badge_texture_->size.height};
    canvas.layer(*achievement_badge_texture_, n, [&](std::size_t r, std::vector<TextureDrawParam>& params) {
      if (!facts[r].has_record) return;
      // Inside its own row, as high as the rate beside it: never across the border with the row above, nor
      // over the title below.
      params.push_back(canvas.param({1300.0f, rows[r].y + 2.0f, whole.width() * 0.26f, whole.height() * 0.26f, whole}));
    });
  }
  // The rates go out as one batch of the digit sheet.
  if (number_font_) {
    rate_quads_.clear();
    for (std::size_t r = 0; r < n; ++r) {
      if (!facts[r].has_record) continue;
      number_font_->set_text(rate_text(facts[r].rate));
      const float w = number_font_->width() * 0.3f;
      const float h = number_font_->height() * 0.3f;
      number_font_->transform.value = at_top_left(1327.0f, rows[r].y + 2.0f, w, h, canvas.size, 0.3f, 0.3f);
      number_font_->append_placed(rate_quads_);
    }
    static_cast<void>(number_font_->draw_placed(rate_quads_, canvas.g, &canvas.target, canvas.cam));
  }
  if (achievement_gauge_texture_ && achievement_gauge_rects_) {
    achievement_gauge_texture_->transform.value = Matrix4x4::identity();
    canvas.layer(*achievement_gauge_texture_, n, [&](std::size_t r, std::vector<TextureDrawParam>& params) {
      if (!facts[r].has_record) return;
      for (const auto& q : gauge_quads(facts[r].rate, rows[r].y, *achievement_gauge_rects_))
        params.push_back(canvas.param(q));
    });
  }
  if (clear_mark_texture_ && clear_mark_rects_) {
    canvas.layer(*clear_mark_texture_, n, [&](std::size_t r, std::vector<TextureDrawParam>& params) {
      if (!facts[r].has_record) return;
      params.push_back(canvas.param({1074.0f, rows[r].y + 29.0f, 24.0f, 58.0f, clear_mark_rects_->get(facts[r].mark)}));
    });
  }
  if (rating_texture_ && rating_rects_) {
    canvas.layer(*rating_texture_, n, [&](std::size_t r, std::vector<TextureDrawParam>& params) {
      if (!facts[r].slot) return;
      if (const auto label = rating_label(facts[r].rating))
        params.push_back(canvas.param({1222.0f, rows[r].y + 7.0f, 35.0f, 20.0f, rating_rects_->get(*label)}));
    });
  }
}

}  // namespace zorvan_stages::select_song
