#pragma once
// SongListEntity: the column of rows of the current song tree's focus list around the focused row, scrolled
// on every move of the focus; it plays the focused chart's preview sound and asks the background updater to
// prepare the nodes it is about to show. Children: the box wave, the focus frame and two pad arrows.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/graphics/sprite_text.hpp>
#include <vxk/src/graphics/text_sheet.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/timer/interval_timer.hpp>
#include <zorvan_stages/src/stage04_select_song/box_wave_entity.hpp>
#include <zorvan_stages/src/stage04_select_song/focus_frame_entity.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_common.hpp>
#include <zorvan_stages_common/src/pad_arrow_with_action_entity.hpp>

namespace zorvan_stages::select_song {

/// Starts and stops the preview workers: only the newest one may sound.
class PreviewSoundPlayer {
 public:
  explicit PreviewSoundPlayer(std::weak_ptr<vxk::audio::AudioSystem> audio) : audio(std::move(audio)) {}

  /// Ends every earlier worker and starts one for `path` (none without a master mixer).
  void start(const AppContext& context, vxk::MaskablePath path);
  /// Sets every stop event; the events stay in the list.
  void stop_all();
  /// The worker's work: waits 300 ms, opens the file and loops it until `stop` is set.
  static void play_until_stopped(std::weak_ptr<vxk::audio::AudioSystem> audio, const vxk::MaskablePath& path,
                                 const std::shared_ptr<vxk::ManualResetEvent>& stop);

  std::vector<std::shared_ptr<vxk::ManualResetEvent>> stop_events;
  std::weak_ptr<vxk::audio::AudioSystem> audio;
};

/// One quad of a row layer: top-left corner, drawn size and source rectangle.
struct RowQuad {
  float x = 0, y = 0, w = 0, h = 0;
  RectF source;
};

class SongListEntity final : public Widget {
 public:
  static constexpr std::string_view kPanels = "select/songlist_panels.png";
  static constexpr std::string_view kPanelsMap = "select/songlist_panels.yaml";
  static constexpr std::string_view kRating = "select/rating_labels.png";
  static constexpr std::string_view kRatingMap = "select/rating_labels.yaml";
  static constexpr std::string_view kBadge = "select/achievement_badge.png";
  static constexpr std::string_view kGauge = "select/achievement_gauge.png";
  static constexpr std::string_view kGaugeMap = "select/achievement_gauge.yaml";
  static constexpr std::string_view kClearMarks = "select/clear_marks.png";
  static constexpr std::string_view kClearMarksMap = "select/clear_marks.yaml";
  static constexpr std::string_view kDigits = "select/digits51_white.png";
  static constexpr std::string_view kDigitsMap = "select/songlist_digits.yaml";
  static constexpr std::array<std::string_view, 5> kDifficultyNames = {"Basic", "Advanced", "Extreme", "Master",
                                                                       "Ultimate"};

  explicit SongListEntity(const std::shared_ptr<vxk::audio::AudioSystem>& audio,
                          vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  /// Set to none by the stage on entry, so the focused chart's preview starts again.
  std::optional<WeakNode> last_focused_node;
  std::optional<zorvan_core::song_and_score::WeakScore> last_score;
  std::int32_t scroll_row = 5;
  float scroll_percent = 0.0f;

  // Operations of the stage, called with the current tree held for writing.
  void focus_previous(SongTree& tree, BackgroundUpdateRef updater);
  void focus_next(SongTree& tree, BackgroundUpdateRef updater);
  void enter_box(SongTree& tree, BackgroundUpdateRef updater);
  void leave_box(SongTree& tree, BackgroundUpdateRef updater);
  void stop_preview_sound();
  void request_focused_node_update(const SongTree& tree, BackgroundUpdateRef updater);
  void request_node_update(const WeakNode& node, BackgroundUpdateRef updater);
  void request_focus_list_update(const SongTree& tree, BackgroundUpdateRef updater);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// One millisecond of the scroll toward rest (row 5, 0 %).
  static void scroll_step(std::int32_t& row, float& percent);
  /// The index of the first of the eleven rows: (focused − scroll_row) mod count, Euclidean.
  static std::size_t first_index(std::size_t focused, std::int32_t scroll_row, std::size_t count);
  /// Top of row `i` (0 … 10).
  static float row_y(int i, float scroll_percent);
  /// The preview file: `pre_sound` joined onto the chart file's folder.
  static std::string preview_path(const std::string& score_path, const std::string& pre_sound);
  /// "%6.2f%%" of the rate.
  static std::string rate_text(double rate);
  /// The gauge's quads for the rate, relative to the row's panel top `y`.
  static std::vector<RowQuad> gauge_quads(double rate, float y, const RectangleMap& gauge);
  /// "Excellent", "FullCombo" or "Clear".
  static std::string_view clear_mark(std::uint32_t total_notes, std::uint32_t perfect, std::uint32_t max_combo);
  /// The rating label's sprite name; none for 0 and for a rating above 5.
  static std::optional<std::string> rating_label(std::uint32_t rating);

  const std::shared_ptr<EntityCell<BoxWaveEntity>>& box_wave() const { return box_wave_; }
  const std::shared_ptr<EntityCell<FocusFrameEntity>>& focus_frame() const { return focus_frame_; }
  const std::shared_ptr<EntityCell<PadArrowWithActionEntity>>& up_arrow() const { return up_arrow_; }
  const std::shared_ptr<EntityCell<PadArrowWithActionEntity>>& down_arrow() const { return down_arrow_; }
  PreviewSoundPlayer& preview_sound() { return preview_sound_; }
  vxk::graphics::TextSheet& text_sheet() { return text_sheet_; }

 private:
  void release();
  void start_preview(const AppContext& context, const zorvan_core::song_and_score::Score& chart);
  struct RowNode;
  void draw_rows(AppContext& context, const RenderTargetTexture2D& target, const std::optional<Camera>& camera,
                 const std::vector<RowNode>& rows, std::uint32_t level);
  struct RowFacts;
  struct RowCanvas;
  static std::vector<RowFacts> read_row_facts(const std::vector<RowNode>& rows, std::uint32_t level);
  /// The rows' panels, one batch: the kind's colour, and a song's difficulty under its panel.
  void draw_panels(const RowCanvas& canvas, const std::vector<RowNode>& rows, const std::vector<RowFacts>& facts,
                   std::uint32_t level);
  void draw_pictures_and_texts(const RowCanvas& canvas, const std::vector<RowNode>& rows,
                               const std::vector<RowFacts>& facts, std::uint32_t level);
  /// A row's picture, or its place in the batch of the placeholder (no picture, or one still loading).
  void draw_row_picture(const RowCanvas& canvas, float y,
                        const std::optional<zorvan_core::song_trees::WeakTexture>& picture, bool up_to_date);
  /// Adds a row's title or subtitle to the text sheet at (`x`, `y`), kept `right_margin` from the right edge.
  void add_row_text(const RowCanvas& canvas, const zorvan_core::song_trees::WeakTextTexture& text, float x, float y,
                    float right_margin, bool fit_height);
  void draw_record_layers(const RowCanvas& canvas, const std::vector<RowNode>& rows,
                          const std::vector<RowFacts>& facts);

  vxk::timer::TimeSource clock_;
  PreviewSoundPlayer preview_sound_;
  std::optional<Texture2D> no_image_texture_;
  std::optional<Texture2D> loading_image_texture_;
  std::optional<Texture2D> rating_texture_;
  std::optional<RectangleMap> rating_rects_;
  std::optional<Texture2D> achievement_badge_texture_;
  std::optional<Texture2D> achievement_gauge_texture_;
  std::optional<RectangleMap> achievement_gauge_rects_;
  std::optional<Texture2D> panel_texture_;
  std::optional<RectangleMap> panel_rects_;
  std::optional<Texture2D> clear_mark_texture_;
  std::optional<RectangleMap> clear_mark_rects_;
  std::optional<vxk::graphics::SpriteText> number_font_;
  /// The batches gathered while drawing; kept between frames for their capacity.
  std::vector<TextureDrawParam> rate_quads_;
  std::vector<TextureDrawParam> no_image_quads_;
  std::vector<TextureDrawParam> loading_image_quads_;
  /// The visible rows' titles and subtitles, drawn as one batch.
  vxk::graphics::TextSheet text_sheet_;
  vxk::timer::IntervalTimer scroll_timer_;
  std::shared_ptr<EntityCell<BoxWaveEntity>> box_wave_;
  std::shared_ptr<EntityCell<FocusFrameEntity>> focus_frame_;
  std::shared_ptr<EntityCell<PadArrowWithActionEntity>> up_arrow_;
  std::shared_ptr<EntityCell<PadArrowWithActionEntity>> down_arrow_;
  SizeF node_image_size_{90.0f, 90.0f};
};

}  // namespace zorvan_stages::select_song
