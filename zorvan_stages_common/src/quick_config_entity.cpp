/*
 * Runs the quick menu: `open` builds its rows from the focused node and the caller's flags, and
 * `update` turns input into value changes or a new `state`. Values are written to the config or
 * the charts as soon as a row changes, while `deactivate` saves the config. Deletions first pass
 * through the confirm dialog, whose answer selects the state that the next `update` carries out.
 * Other results, such as playing again or going to the options, are just left in `state` for the
 * owner to read. `open` has to follow `activate`, which empties the rows.
 */
#include "quick_config_entity.hpp"

#include <cmath>

#include <fmt/format.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/utils/utils.hpp>
#include <zorvan_core/src/held_work/held_work.hpp>
#include <zorvan_core/src/stored/pending_saves/pending_store.hpp>
#include <zorvan_stages_common/src/song_list_access.hpp>

namespace zorvan_stages_common::quick_config {
namespace {

constexpr std::string_view kTarget = "zorvan_stages_common::quick_config_entity";

}  // namespace

// Built once, on the first call, and shared by the texts, the search and the setter, so an index
// means the same speed in all of them. Index 0 is 0.1 and index 18 is 18 * 0.05 + 0.1 = 1.0.
const std::array<double, kSpeedCount>& speed_values() {
  static const std::array<double, kSpeedCount> values = [] {
    std::array<double, kSpeedCount> v{};
    for (std::size_t i = 0; i < kSpeedCount; ++i) v[i] = static_cast<double>(i) * 0.05 + 0.1;
    return v;
  }();
  return values;
}

std::vector<std::string> speed_texts() {
  std::vector<std::string> texts;
  texts.reserve(kSpeedCount);
  // The number is padded to five characters so the texts line up: 0.1 becomes "x 0.10".
  for (const double v : speed_values()) texts.push_back(fmt::format("x{:5.2f}", v));
  return texts;
}

// Compared with a tolerance because the table is computed in floating point and a stored speed
// need not match it bit for bit. The first match wins; no match gives an empty result.
std::optional<std::size_t> find_speed_index(double speed) {
  const auto& values = speed_values();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::fabs(values[i] - speed) <= kSpeedTolerance) return i;
  }
  return std::nullopt;
}

// Not a plain query: a speed missing from the table is replaced by 1.0 in the config and saved at
// once. The speed is copied out first, so the read lock is released before the write lock is
// taken.
std::size_t initial_speed_index(const AppContext& context) {
  const double speed = context.config->read()->PlaySpeed;
  if (const auto index = find_speed_index(speed)) return *index;
  vxk::log::warn(kTarget, "Config の PlaySpeed がおかしいので修正します。[値: {}]", speed);
  context.config->write()->PlaySpeed = 1.0;
  context.save_config();
  return kNormalSpeedIndex;
}

// The index is checked here because the array's own operator does not check it.
void set_play_speed(const SharedConfig& config, std::size_t index) {
  const auto& values = speed_values();
  if (index >= values.size()) {
    vxk::panic(fmt::format("index out of bounds: the len is {} but the index is {}", values.size(), index));
  }
  config->write()->PlaySpeed = values[index];
}

// Index 0 turns scoring on. The menu's row is worded the other way round, as a no-scoring mode, so
// its first value OFF means that scoring is active. `scoring_index` is the inverse and has to
// change together with this.
void set_scoring(const SharedConfig& config, std::size_t index) { config->write()->Scoring = index == 0; }

std::size_t scoring_index(const SharedConfig& config) { return config->read()->Scoring ? 0 : 1; }

// The rating belongs to the song as a whole, so it is written to each of its charts; empty slots
// are skipped. A slot whose chart no longer exists panics.
void set_song_rating(const std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Song>>& song, std::size_t index) {
  const auto s = song->read();
  for (const auto& entry : s->scores()) {
    if (!entry) continue;
    const auto chart = vxk::upgrade_weak_or_panic(*entry);
    chart->write()->score.Rating = static_cast<std::uint32_t>(index);
  }
}

// A stored rating above 5 is shown as 0, which keeps the index inside the six texts that `open`
// supplies. The stored value itself is not corrected here.
std::size_t rating_index(std::uint32_t rating) { return rating <= 5 ? rating : 0; }

// Deletes the chart's rows by key and, on success, the record held in memory. It blocks on the
// store, so `delete_records` hands it to the held work instead of calling it directly.
vxk::Result<void> delete_chart_records(const SharedScore& chart) {
  namespace rdb = zorvan_core::stored::record_dbs;
  std::int64_t key = 0;
  std::string title;
  std::string path;
  {
    // Key, title and path are copied so that the chart's lock ends with this block.
    const auto c = chart->read();
    key = c->score.Key;
    title = c->score.Title;
    path = c->score.ScorePath;
  }
  // The store works with no lock held: the frame thread's other users of the chart do not wait for the disk.
  // Another program's lock is waited for a moment only: the deletion is then kept for later.
  auto deleted = rdb::RecordDB::delete_chart(key, zorvan_core::held_work::kStoreBusyWait);
  if (!deleted) {
    using Step = rdb::ChartDeletionFailure::Step;
    const auto& [step, error] = deleted.error();
    // The failed step picks the log prefix; anything other than Open, Begin and Delete is reported
    // as a commit failure. The caller receives just the error, without the step.
    const std::string_view what = step == Step::Open ? "成績データーベースのオープンに失敗しました。"
                                  : step == Step::Begin  ? "SQLiteDB::Connection::Transaction: "
                                  : step == Step::Delete ? "SQLiteDB::Transaction::execute: "
                                                         : "SQLiteDB::Transaction::commit: ";
    vxk::log::error(kTarget, "{}{}", what, error.to_string());
    return std::unexpected(error);
  }
  vxk::log::info(kTarget, "評価を削除しました。[{}]({})", title, vxk::MaskablePath::to_masked(path));
  // The best on screen goes only with the stored rows: a failed deletion leaves both.
  chart->write()->record.reset();
  return {};
}

// Setting `off` is what makes the deletion visible to the menu: `open` offers the delete row only
// while it is false. Both ends are unset in the same write lock, so no reader sees half a section.
void delete_loop_section(const SharedScore& chart) {
  auto c = chart->write();
  c->loop_section.start = zorvan_core::song_and_score::LoopSection::kUnset;
  c->loop_section.end = zorvan_core::song_and_score::LoopSection::kUnset;
  c->loop_section.off = true;
}

}  // namespace zorvan_stages_common::quick_config

// ---- the menu ----

namespace zorvan_stages_common {
namespace {

using zorvan_core::song_trees::NodeType;
using zorvan_core::sound::SystemSoundType;
using SharedSong = std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Song>>;

std::string text_of(const AppContext& context, std::string_view key) {
  return std::string(context.message_catalog->get_text(context.locale_name, key));
}

// Tab (1) or Shift+Tab (-1) pressed in this frame: the menu's entries are its stops, as the dialogs' groups are.
std::optional<int> tab_step(const zorvan_core::drums_input::DrumsInputSystem& drums) {
  using vxk::input::InputDeviceId;
  using vxk::input::InputDeviceType;
  using vxk::input::InputEventKey;
  using vxk::input::InputEventType;
  constexpr std::uint64_t kTab = 9, kShift = 16;
  const InputDeviceId keyboard{InputDeviceType::Keyboard, 0};
  // Shift alone does nothing: without a Tab press in this frame there is no step.
  if (!drums.find_input_event(InputEventKey{InputEventType::KeyboardKey, keyboard, kTab})) return std::nullopt;
  // Held, or pressed in the same frame (a quick Shift+Tab may be let go before the frame sees it).
  const InputEventKey shift{InputEventType::KeyboardKey, keyboard, kShift};
  return drums.last_input_event(shift) || drums.find_input_event(shift) ? -1 : 1;
}

}  // namespace

// The dialog stays a child for the entity's whole life and is merely switched: `activate` disables
// it, `show_confirm` enables it and an answer disables it again.
QuickConfigEntity::QuickConfigEntity()
    : confirm_dialog_(zorvan_core::entity_system::make_entity<ConfirmDialogEntity>()) {
  base_.add_child(EntityChild::new_(confirm_dialog_, 0.0, 10.0, true));
}

void QuickConfigEntity::play(const AppContext& context, SystemSoundType sound) {
  context.system_sounds->write()->play(sound);
}

// The item is activated before it joins the list. The result is ignored, so a row whose activation
// fails is still added and can be selected.
void QuickConfigEntity::add_item(AppContext& context, const RenderTargetWeak& render_target,
                                 std::unique_ptr<QuickConfigItem> item) {
  static_cast<void>(item->activate(context, render_target));
  items_.push_back(std::move(item));
}

// Rebuilds all rows in a fixed order. The speed, options and back rows are added unconditionally,
// so an opened menu is never empty; the others depend on the flags and on the song found for the
// focused node.
void QuickConfigEntity::open(AppContext& context, RenderTargetWeak render_target, bool play_again, bool rating,
                             bool no_scoring, bool leave_box, bool find) {
  check();
  if (!base_.active) vxk::panic("バグ: 非活性化状態で呼び出されたぞ！");
  items_.clear();

  zorvan_core::song_trees::SharedNode node;
  std::uint32_t level = 0;
  {
    // The list is locked just long enough to copy the node and the level; the node is locked after
    // that lock is released.
    const auto info = context.songs_info->read();
    const auto& tree = song_list::current_tree(*info);
    node = vxk::upgrade_weak_or_panic(tree.focused_node());
    level = tree.difficulty_level;
  }
  std::optional<SharedSong> song;
  std::optional<zorvan_core::song_and_score::WeakScore> score;
  NodeType node_type = NodeType::Root;
  {
    const auto n = node->read();
    node_type = n->node_type;
    if (node_type == NodeType::Song && n->song) {
      song = vxk::upgrade_weak_or_panic(*n->song);
      const auto s = (*song)->read();
      bool any = false;
      // The nearest chart is looked up only if at least one slot is filled. Otherwise `score`
      // stays empty and the rows for rating, loop section and records are left out.
      for (const auto& e : s->scores()) any = any || e.has_value();
      if (any) score = s->nearest_score(level);
    } else if (node_type == NodeType::RandomSelect) {
      const auto play_info = context.play_info->read();
      if (play_info->current_song) {
        if (auto strong = play_info->current_song->lock()) song = std::move(strong);
      }
      score = play_info->current_score;
    }
  }
  target_song_.reset();
  // Held weakly, so the menu does not keep the song alive through this member. The deletions and
  // the score refresh find their charts through it later.
  if (song) target_song_ = std::weak_ptr(*song);

  // 1: the song's rating.
  if (rating && song && score) {
    // A chart that has vanished counts as rating 0.
    std::uint32_t stored = 0;
    if (const auto chart = score->lock()) stored = chart->read()->score.Rating;
    std::vector<std::string> values;
    for (int i = 0; i <= 5; ++i) values.push_back(text_of(context, fmt::format("評価{}", i)));
    // The callback owns a strong reference to the song, so changing the rating works for as long
    // as this row exists.
    add_item(
        context, render_target,
        std::make_unique<QuickConfigChoiceItem>(
            text_of(context, "この曲の評価"), std::move(values), quick_config::rating_index(stored),
            [s = *song](std::vector<std::string>, std::size_t index) { quick_config::set_song_rating(s, index); }));
  }
  // 2: play the loaded chart again.
  if (play_again) {
    add_item(
        context, render_target,
        std::make_unique<QuickConfigActionItem>(text_of(context, "もう一度演奏する"), QuickConfigAction::PlayAgain));
  }
  // 3: the loop section of the chart at the tree's level, when one is set.
  if (node_type == NodeType::Song && song && score) {
    // The level is read again here, since the chart offered has to be the one that
    // `delete_loop_section` will look up the same way.
    const auto current_level = song_list::current_difficulty_level(context.songs_info);
    std::optional<zorvan_core::song_and_score::WeakScore> chart_ref;
    {
      // A block of its own, so the song's lock is released before the chart is locked.
      const auto s = (*song)->read();
      chart_ref = s->nearest_score(current_level);
    }
    if (chart_ref) {
      const auto chart = vxk::upgrade_weak_or_panic(*chart_ref);
      const auto c = chart->read();
      if (!c->loop_section.off) {
        add_item(context, render_target,
                 std::make_unique<QuickConfigActionItem>(text_of(context, "この曲のループ区間を削除する"),
                                                         QuickConfigAction::DeleteLoopSection));
      }
    }
  }
  // 4: the chart's play records (never for RANDOM SELECT).
  if (node->read()->node_type != NodeType::RandomSelect && song && score) {
    add_item(context, render_target,
             std::make_unique<QuickConfigActionItem>(text_of(context, "この曲の成績を削除する"),
                                                     QuickConfigAction::DeleteRecords));
  }
  // 5: no-scoring mode.
  if (no_scoring) {
    // The callback captures the shared config rather than the context, so it does not depend on
    // the context reference outliving this call.
    add_item(context, render_target,
             std::make_unique<QuickConfigOnOffItem>(
                 text_of(context, "採点なしモード"),
                 std::vector<std::string>{text_of(context, "OFF"), text_of(context, "ON")},
                 quick_config::scoring_index(context.config),
                 [config = context.config](std::vector<std::string>, std::size_t index) {
                   quick_config::set_scoring(config, index);
                 }));
  }
  // 6: play speed.
  add_item(
      context, render_target,
      std::make_unique<QuickConfigChoiceItem>(text_of(context, "SETTINGS_演奏スピード"), quick_config::speed_texts(),
                                              quick_config::initial_speed_index(context),
                                              [config = context.config](std::vector<std::string>, std::size_t index) {
                                                // The row's index can be passed on unchanged because
                                                // `speed_texts` and `set_play_speed` use the same
                                                // table.
                                                quick_config::set_play_speed(config, index);
                                              }));
  if (find) {
    add_item(context, render_target,
             std::make_unique<QuickConfigActionItem>(text_of(context, "FINDDIALOG_検索"), QuickConfigAction::Find));
    // The report lists the song folders' files that could not be read; like the search, only song selection
    // offers it.
    add_item(context, render_target,
             std::make_unique<QuickConfigActionItem>(text_of(context, "SONGREPORT_曲フォルダのレポート"),
                                                     QuickConfigAction::FolderReport));
  }
  add_item(
      context, render_target,
      std::make_unique<QuickConfigActionItem>(text_of(context, "オプション設定へ"), QuickConfigAction::GoToOptions));
  if (leave_box) {
    add_item(context, render_target,
             std::make_unique<QuickConfigActionItem>(text_of(context, "このBOXを抜ける"), QuickConfigAction::LeaveBox));
  }
  add_item(context, render_target,
           std::make_unique<QuickConfigActionItem>(text_of(context, "戻る"), QuickConfigAction::Back));

  // The selection goes back to the first row, since an index from the previous list could mean a
  // different entry now.
  selected_ = 0;
  state = QuickConfigState::Open;
}

vxk::Result<void> QuickConfigEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  panel_image_ = load_texture(context, kPanel);
  highlight_image_ = load_texture(context, kHighlight);
  // The highlight is stretched to the row's size in `draw`, so it gets the sampler meant for
  // scaled images. A missing picture is tolerated and merely leaves the selection unmarked, but a
  // failed sampler fails the activation.
  if (highlight_image_) {
    auto sampler = zorvan_core::utils::Utils::create_sample_state_for_scaled_image(context.graphics_system);
    if (!sampler) return std::unexpected(sampler.error());
    highlight_image_->sampler_state = std::move(*sampler);
  }
  items_.clear();
  state = QuickConfigState::Open;
  base_.set_child_enabled(confirm_dialog_, false);
  return {};
}

vxk::Result<void> QuickConfigEntity::deactivate(AppContext& context) {
  check();
  // Speed and scoring callbacks change just the config in memory; this is where their changes are
  // saved.
  context.save_config();
  target_song_.reset();
  panel_image_.reset();
  highlight_image_.reset();
  items_.clear();
  return {};
}

// Empty when no song is targeted or none of its slots holds a chart. The array is a copy, so
// callers can use it after the song's lock is released.
std::optional<std::array<std::optional<zorvan_core::song_and_score::WeakScore>, 5>> QuickConfigEntity::target_scores()
    const {
  if (!target_song_) return std::nullopt;
  const auto song = vxk::upgrade_weak_or_panic(*target_song_);
  const auto scores = song->read()->scores();
  // A song without charts has nothing to write, and the scores worker refuses such a list.
  bool any = false;
  for (const auto& s : scores) any = any || s.has_value();
  if (!any) return std::nullopt;
  return scores;
}

// Called after a value change and on the ways out of the menu, so a new rating reaches the song
// list's stored scores. Without a target song or charts it does nothing.
void QuickConfigEntity::refresh_song_scores(const AppContext& context) {
  if (const auto scores = target_scores()) song_list::start_update_scores(context.songs_info, *scores);
}

// Prepares the dialog and remembers where each answer leads; the caller still has to set `state`
// to Confirming. The dialog's lock ends with the inner block, before the dialog is enabled.
void QuickConfigEntity::show_confirm(std::string_view message, QuickConfigState yes_state) {
  {
    auto dialog = confirm_dialog_->lock_typed();
    dialog->set_message(message);
    dialog->set_ok_text("Ok");
    dialog->set_cancel_text("Cancel");
    // Button 0 is the Ok button, so pressing decide straight away confirms; `update_confirming`
    // reads 1 as the refusal.
    dialog->selection = 0;
  }
  confirm_yes_state_ = yes_state;
  confirm_no_state_ = QuickConfigState::Open;
  base_.set_child_enabled(confirm_dialog_, true);
}

// One state is handled per call. A confirmed deletion therefore runs in the update after the one
// that took the answer. States not listed here are results for the owner and stay unchanged until
// `open` or `activate` resets them.
vxk::Result<void> QuickConfigEntity::update(AppContext& context, RenderTargetWeak) {
  check();
  switch (state) {
    case QuickConfigState::Open:
      // An enabled menu without entries (owner misuse) does nothing instead of stopping on the index.
      if (!items_.empty()) update_open(context);
      break;
    case QuickConfigState::Confirming: update_confirming(context); break;
    case QuickConfigState::DeleteRecords: delete_records(context); break;
    case QuickConfigState::DeleteLoopSection: delete_loop_section(context); break;
    default: break;
  }
  return {};
}

// One action is taken per frame, in the order cancel, decide, up, down or Tab, left, right. If
// decide and left arrive together, for example, left is ignored.
void QuickConfigEntity::update_open(AppContext& context) {
  const auto drums = context.drums_input_system->read();
  const std::size_t n = items_.size();
  if (selected_ >= n) selected_ = 0;
  auto& item = *items_[selected_];
  // Null for rows that carry an action instead of a value; this decides below whether decide, left
  // and right change something.
  QuickConfigChoiceItem* choice = item.choice();
  if (drums->is_cancel_pressed()) {
    refresh_song_scores(context);
    play(context, SystemSoundType::取消音);
    state = QuickConfigState::Closed;
  } else if (drums->is_decide_pressed()) {
    if (choice != nullptr) {
      play(context, SystemSoundType::変更音);
      choice->next_value(true);
      refresh_song_scores(context);
      // Changing a value keeps the menu open, so the action switch below is reached by action rows
      // only.
      return;
    }
    switch (item.item().action) {
      case QuickConfigAction::PlayAgain:
        play(context, SystemSoundType::決定音);
        refresh_song_scores(context);
        state = QuickConfigState::PlayAgain;
        break;
      case QuickConfigAction::GoToOptions: {
        // The start sound for the options is used if it is loaded, otherwise the decision sound.
        // The read lock ends with this statement, before `play` takes the write lock.
        const bool loaded = context.system_sounds->read()->is_loaded(SystemSoundType::オプション設定ステージ_開始音);
        play(context, loaded ? SystemSoundType::オプション設定ステージ_開始音 : SystemSoundType::決定音);
        refresh_song_scores(context);
        state = QuickConfigState::GoToOptions;
        break;
      }
      case QuickConfigAction::LeaveBox:
        play(context, SystemSoundType::取消音);
        refresh_song_scores(context);
        state = QuickConfigState::LeaveBox;
        break;
      case QuickConfigAction::DeleteRecords:
        play(context, SystemSoundType::決定音);
        // The scores are not refreshed yet: nothing has been deleted, and a refusal leads back to
        // the open menu.
        show_confirm(text_of(context, "この曲の成績を削除しますよろしいですか"), QuickConfigState::DeleteRecords);
        state = QuickConfigState::Confirming;
        break;
      case QuickConfigAction::DeleteLoopSection:
        play(context, SystemSoundType::決定音);
        show_confirm(text_of(context, "この曲のループ区間を削除しますよろしいですか"),
                     QuickConfigState::DeleteLoopSection);
        state = QuickConfigState::Confirming;
        break;
      case QuickConfigAction::Find:
        refresh_song_scores(context);
        state = QuickConfigState::Find;
        break;
      case QuickConfigAction::FolderReport:
        refresh_song_scores(context);
        state = QuickConfigState::FolderReport;
        break;
      case QuickConfigAction::Back:
        play(context, SystemSoundType::取消音);
        refresh_song_scores(context);
        state = QuickConfigState::Closed;
        break;
      case QuickConfigAction::None: break;
    }
  } else if (const auto tab = tab_step(*drums); drums->is_up_pressed() || drums->is_down_pressed() || tab) {
    play(context, SystemSoundType::カーソル移動音);
    // Tab takes precedence over the pads for the direction. The selection wraps at both ends: with
    // five rows, up from row 0 gives (0 + 4) % 5 = 4. Adding n - 1 instead of subtracting 1 keeps
    // the unsigned index from underflowing.
    const bool up = tab ? *tab < 0 : drums->is_up_pressed();
    selected_ = up ? (selected_ + n - 1) % n : (selected_ + 1) % n;
  } else if (drums->is_left_pressed()) {
    if (choice != nullptr) {
      play(context, SystemSoundType::変更音);
      choice->previous_value();
      refresh_song_scores(context);
    }
  } else if (drums->is_right_pressed()) {
    if (choice != nullptr) {
      play(context, SystemSoundType::変更音);
      choice->next_value(false);
      refresh_song_scores(context);
    }
  }
}

// Handles the dialog's input while the menu's rows stay untouched. Decide follows the selected
// button, whereas cancel refuses whichever button is selected.
void QuickConfigEntity::update_confirming(AppContext& context) {
  const auto drums = context.drums_input_system->read();
  if (drums->is_decide_pressed()) {
    base_.set_child_enabled(confirm_dialog_, false);
    auto dialog = confirm_dialog_->lock_typed();
    if (dialog->selection == 1) {
      play(context, SystemSoundType::取消音);
      state = confirm_no_state_;
    } else {
      play(context, SystemSoundType::決定音);
      // Only the state changes here; the deletion itself is started by the next `update`.
      state = confirm_yes_state_;
    }
  } else if (drums->is_cancel_pressed()) {
    base_.set_child_enabled(confirm_dialog_, false);
    play(context, SystemSoundType::取消音);
    state = confirm_no_state_;
  } else if (drums->is_left_pressed()) {
    confirm_dialog_->lock_typed()->set_selection(0, context.system_sounds);
  } else if (drums->is_right_pressed()) {
    confirm_dialog_->lock_typed()->set_selection(1, context.system_sounds);
  } else if (const auto tab = tab_step(*drums)) {
    // Two stops, Yes and No: Tab and Shift+Tab go to the other one.
    auto dialog = confirm_dialog_->lock_typed();
    dialog->set_selection(static_cast<std::uint8_t>(dialog->selection == 0 ? 1 : 0), context.system_sounds);
  }
}

// Ends with the menu closed in each case, including when no song is targeted or no chart is found.
// The chart is the one nearest to the tree's current level.
void QuickConfigEntity::delete_records(const AppContext& context) {
  const auto level = song_list::current_difficulty_level(context.songs_info);
  if (!target_song_) {
    state = QuickConfigState::Closed;
    return;
  }
  std::optional<zorvan_core::song_and_score::WeakScore> chart_ref;
  {
    const auto song = vxk::upgrade_weak_or_panic(*target_song_);
    chart_ref = song->read()->nearest_score(level);
  }
  if (!chart_ref) {
    state = QuickConfigState::Closed;
    return;
  }
  // The save writer deletes them, after any record of the chart it still has to write; the menu closes now.
  const auto chart = vxk::upgrade_weak_or_panic(*chart_ref);
  // The callbacks capture no pointer to this entity, so the work can finish after the menu is
  // closed or destroyed. The strong chart reference keeps the chart alive until then.
  zorvan_core::held_work::RecordWork work;
  work.write = [chart] { return quick_config::delete_chart_records(chart); };
  // The key is copied now, so keeping the deletion for later needs no lock on the chart.
  work.keep = [key = chart->read()->score.Key] { return zorvan_core::stored::pending_saves::keep_chart_deletion(key); };
  // The scores are collected here and not inside the callback, because `deactivate` may have
  // cleared `target_song_` by the time the work ends. On an error the record on screen and the
  // cached scores stay as they are.
  work.finished = [chart, songs_info = context.songs_info, scores = target_scores()](const vxk::Result<void>& done) {
    if (!done) return;
    // Kept and deleted later: the best on screen goes now.
    chart->write()->record.reset();
    // The song-list cache still holds the deleted record; rewriting it keeps the deletion after a restart.
    if (scores) song_list::start_update_scores(songs_info, *scores);
  };
  context.held_work->run_record_work(std::move(work));
  state = QuickConfigState::Closed;
}

// Unlike `delete_records`, a missing song or chart is a panic here: the row is offered only when
// `open` found both. The section is cleared in memory directly, without held work.
void QuickConfigEntity::delete_loop_section(const AppContext& context) {
  if (!target_song_) vxk::panic("バグ: 対象曲が None だぞ！");
  std::optional<zorvan_core::song_and_score::WeakScore> chart_ref;
  {
    const auto song = vxk::upgrade_weak_or_panic(*target_song_);
    const auto s = song->read();
    chart_ref = s->nearest_score(song_list::current_difficulty_level(context.songs_info));
  }
  if (!chart_ref) vxk::panic("バグ: 選択曲のフォーカス譜面が None だぞ！");
  quick_config::delete_loop_section(vxk::upgrade_weak_or_panic(*chart_ref));
  state = QuickConfigState::Closed;
}

vxk::Result<void> QuickConfigEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                          const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto s = static_cast<std::uint8_t>(state);
  // The test uses the numeric values of QuickConfigState, so reordering that enum changes in which
  // states the menu is hidden.
  if ((s >= 1 && s <= 4) || !panel_image_) return {};
  const SizeF size = target->size;
  panel_image_->transform.value = centred_at(position.x, position.y, size);
  static_cast<void>(panel_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  const float pw = panel_image_->size.width;
  const float ph = panel_image_->size.height;
  const float left = position.x - pw / 2.0f;
  const float top = position.y - ph / 2.0f;
  const std::size_t count = items_.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Rows are 60 pixels apart and begin 100 below the panel's top: row 2 starts at top + 220.
    const float row = top + 100.0f + 60.0f * static_cast<float>(i);
    if (i == selected_ && highlight_image_) {
      highlight_image_->opacity = 0.4f;
      // The bar is inset by 24 pixels on both sides, so a panel 400 wide gets a bar of 352. It
      // fills the row's 60 pixels, with its centre 30 below the row's top.
      const float cx = left + 24.0f + (pw - 48.0f) / 2.0f;
      const float cy = row + 30.0f;
      // The picture's own size is divided out so that the bar has the same extent whatever the
      // image measures.
      highlight_image_->transform.value =
          scale_translate((pw - 48.0f) / highlight_image_->size.width, 60.0f / highlight_image_->size.height,
                          cx - size.width / 2.0f, size.height / 2.0f - cy);
      static_cast<void>(highlight_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
    }
    // Set on each draw, so the rows follow when the panel's position changes.
    items_[i]->item_mut().position = {left + 48.0f, row + 6.0f};
    static_cast<void>(items_[i]->draw(context, render_target, camera));
  }
  return {};
}

void QuickConfigEntity::dispose() {
  check();
  panel_image_.reset();
  highlight_image_.reset();
  // The rows live in `items_` and are not registered as children in `add_item`, so they have to be
  // disposed of here, before the children.
  for (auto& item : items_) item->dispose();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
