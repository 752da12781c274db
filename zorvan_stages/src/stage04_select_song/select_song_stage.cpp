/*
 * Runs the song selection screen as a state machine that update advances once per frame. The
 * focused node goes to the child widgets first, then step acts on the drums input as the current
 * state allows. Choosing a song only records a pending choice; finish_choice looks at it frame by
 * frame until the node is up to date, and choose_chart then fills play_info and starts the closing
 * transition. The song trees live behind the songs_info lock, so helpers that lock it themselves
 * must be called after the caller has let it go.
 */
#include "select_song_stage.hpp"

#include <vxk/src/core/log.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/songs_info/background_update.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>

#include "common/play_movies.hpp"
#include "common/next_screen_pictures.hpp"

namespace zorvan_stages::select_song {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::select_song::select_song_stage";
using zorvan_core::entity_system::make_entity;
using zorvan_core::eye_catch::EyeCatchKind;
using zorvan_core::eye_catch::EyeCatchPhase;
using zorvan_core::sound::SystemSoundType;

constexpr std::uint8_t kHiHatTwice[] = {5, 5};
constexpr std::uint8_t kBassTwice[] = {8, 8};

}  // namespace

// Creates the child widgets; the body then attaches them to the base. The two weak system handles
// are moved, each into the one child that takes it, and must not be read afterwards.
SelectSongStage::SelectSongStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system,
                                 std::weak_ptr<vxk::RwLockEx<zorvan_core::animation::AnimationSystem>> animation_system,
                                 const std::shared_ptr<vxk::audio::AudioSystem>& audio_system)
    : stage_movie_(make_entity<StageMovieEntity>()),
      preview_back_(make_entity<PreviewBackEntity>()),
      character_with_line_(make_entity<CharacterWithLineEntity>(make_entity<CharacterEntity>())),
      clear_meter_panel_(make_entity<ClearMeterPanelEntity>()),
      level_and_results_(make_entity<LevelAndResultsEntity>()),
      song_list_(make_entity<SongListEntity>(audio_system)),
      bottom_bar_(make_entity<BottomBarEntity>()),
      drums_gui_map_(make_entity<DrumsGuiMapEntity>()),
      scrollbar_(make_entity<ScrollbarEntity>()),
      preview_image_(make_entity<PreviewImageEntity>()),
      song_duration_(make_entity<SongDurationEntity>()),
      loop_section_panel_(make_entity<LoopSectionPanelEntity>()),
      display_method_panel_(make_entity<DisplayMethodSelectionPanelEntity>(std::move(animation_system))),
      stage_timer_(make_entity<StageTimerEntity>()),
      updating_song_list_panel_(make_entity<UpdatingSongListPanelEntity>()),
      quick_config_(make_entity<QuickConfigEntity>()),
      eye_catch_(make_entity<zorvan_core::eye_catch::EyeCatchEntity>(std::move(eye_catch_system))),
      system_info_(make_entity<SystemInfoEntity>()),
      gui_host_(make_entity<GuiHostEntity>()),
      gesture_hint_(make_entity<PlayerNameEntity>()),
      rating_order_handle_(std::make_shared<int>(0)) {
  // Registers a child as enabled with its place in the drawing order, which runs from 0 for the
  // movie to 999 for the system information. The transition at 998 has to stay above the menu and
  // the dialogs at 50, or they would show through while the screen is covered.
  const auto add = [this](auto child, double draw_order) {
    base_.add_child(EntityChild::new_(child, 0.0, draw_order, true));
  };
  add(stage_movie_, 0.0);
  add(preview_back_, 3.0);
  add(character_with_line_, 3.5);
  add(clear_meter_panel_, 4.0);
  add(level_and_results_, 4.0);
  add(song_list_, 6.0);
  add(bottom_bar_, 6.2);
  add(drums_gui_map_, 6.3);
  add(gesture_hint_, 6.3);
  {
    // A fitted line of text, as the player's name is shown.
    auto hint = gesture_hint_->lock_typed();
    hint->area = {24.0f, 1043.0f, 1380.0f, 1077.0f};
    hint->font_size = 24.0f;
    hint->colour = {0.85f, 0.85f, 0.85f, 1.0f};
  }
  add(scrollbar_, 7.0);
  add(preview_image_, 10.0);
  add(song_duration_, 12.0);
  add(loop_section_panel_, 15.0);
  add(display_method_panel_, 20.0);
  add(stage_timer_, 21.0);
  add(updating_song_list_panel_, 40.0);
  add(quick_config_, 50.0);
  add(gui_host_, 50.0);
  add(eye_catch_, 998.0);
  add(system_info_, 999.0);
}

void SelectSongStage::play(const AppContext& context, SystemSoundType sound) {
  context.system_sounds->write()->play(sound);
}

// ---- lifecycle ----

vxk::Result<void> SelectSongStage::activate(AppContext& context, RenderTargetWeak) {
  check();
  vxk::log::info(kTarget, "選曲ステージを開始します。");
  // A load given up comes back here: the buffer may narrow again.
  if (context.audio_system) context.audio_system->keep_buffer(false);
  // Drops earlier hits, as is done after the dialogs, so that none of them completes a command on
  // this screen.
  context.drums_input_system->read()->clear();
  // Everything is switched on first because an earlier visit may have left children off. The
  // dialog host must then be disabled again: both dialog steps take a disabled host as the sign
  // that their dialog has yet to be opened.
  for (auto& child : base_.children) child.enabled = true;
  base_.set_child_enabled(gui_host_, false);
  base_.set_child_enabled(quick_config_, false);
  base_.set_child_enabled(system_info_, context.config->read()->ShowSystemInfo);
  {
    auto duration = song_duration_->lock_typed();
    duration->position = {492.0f, 487.0f};
    duration->text_margin = {20.0f, 4.0f};
    duration->scale = 1.0f;
  }
  {
    auto image = preview_image_->lock_typed();
    image->x = 487.0f;
    image->y = 42.0f;
    image->width = 486.0f;
    image->height = 486.0f;
    image->animate = true;
  }
  {
    // In the lower left corner, over the character's feet: at the lower right it covered the song list's
    // last rows and ran off the screen's edge.
    auto map = drums_gui_map_->lock_typed();
    map->x = 226.0f;
    map->y = 950.0f;
    map->scale = 0.7f;
  }
  quick_config_->lock_typed()->position = {960.0f, 540.0f};
  gesture_hint_->lock_typed()->set_name(
      std::string(context.message_catalog->get_text(context.locale_name, "選曲_操作ヒント")));
  stage_timer_->lock_typed()->offset = {1687.0f, 4.0f};
  character_with_line_->lock_typed()->select_random_character();
  song_list_->lock_typed()->last_focused_node.reset();
  // Each visit begins at Start, whatever state the last one ended in, and clearing the flag below
  // makes update prepare the song transition anew.
  state = SelectSongState::Start;
  song_start_ready_ = false;
  return {};
}

vxk::Result<void> SelectSongStage::deactivate(AppContext& context) {
  check();
  vxk::log::info(kTarget, "選曲ステージを終了します。");
  // GoToPlay is entered from the menu's PlayAgain, which keeps the play info and its movies
  // instead of loading a chart, so the movies have to be reset before they are used again.
  if (state == SelectSongState::GoToPlay) common::reset_all_movies(context);
  return {};
}

// ---- update ----

vxk::Result<void> SelectSongStage::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  // The transition a chosen song starts with is made ready while the screen is still covered (or, when its
  // picture is not decoded by then, while the player chooses), so that its first frame costs what the others do.
  if (!song_start_ready_ && (state == SelectSongState::Start || state == SelectSongState::Selecting)) {
    // Asked again each frame until it returns true; from then on the flag skips the call and its
    // locks.
    song_start_ready_ = context.eye_catch_system->read()->song_start->lock_typed()->prepare(context);
  }
  // Must come before step, which decides on the input polled here.
  preamble(context);
  // A chosen song waits for the updater: the frames go on meanwhile, taking no further choice.
  if (pending_choice_) {
    finish_choice(context, render_target);
    return {};
  }
  // The search's re-run starts after the drums lock of this step is released, so no lock is taken twice.
  if (step(context, render_target)) {
    // A finished search has put another tree in place. The widgets therefore get its focused node
    // and the input is polled again before the second step, which already runs in Selecting;
    // without this the new results would appear one frame late.
    preamble(context);
    step(context, render_target);
  }
  // A choice made in this very step is looked at immediately, so a node that is already up to date
  // starts its transition in the same frame.
  if (pending_choice_) finish_choice(context, render_target);
  return {};
}

// Polls the input and passes the focused node to the widgets that show it. The songs_info lock is
// held just long enough to take the node and the level; the widgets and the node are locked after
// it is released.
void SelectSongStage::preamble(AppContext& context) {
  context.update_drums_input();
  note_pad_use(context);
  SharedNode focused;
  std::uint32_t level = 0;
  {
    const auto info = context.songs_info->read();
    const auto& tree = song_list::current_tree(*info);
    if (song_list::focus_count(tree) == 0) return;  // an empty tree has no focused node
    focused = vxk::upgrade_weak_or_panic(tree.focused_node());
    level = tree.difficulty_level;
  }
  bool has_time = false;
  {
    auto duration = song_duration_->lock_typed();
    // The play time is read under the same lock that set the song, so it belongs to this node.
    // Zero switches the duration display off.
    duration->set_song(focused, level);
    has_time = duration->play_time != vxk::Duration{};
  }
  base_.set_child_enabled(song_duration_, has_time);
  const WeakNode weak(focused);
  preview_image_->lock_typed()->node = weak;
  loop_section_panel_->lock_typed()->focused_node = weak;
  clear_meter_panel_->lock_typed()->focus_node = weak;
  level_and_results_->lock_typed()->focused_node = weak;
  // For a song, the tree's level gives way to the song's own nearest level; other nodes keep the
  // tree's. The tree's setting itself stays as it is, so moving on to the next song starts from
  // the player's level again.
  std::uint32_t shown_level = level;
  {
    const auto n = focused->read();
    if (n->node_type == NodeType::Song && n->song) {
      shown_level = vxk::upgrade_weak_or_panic(*n->song)->read()->nearest_level(level);
    }
  }
  level_and_results_->lock_typed()->difficulty = shown_level;
}

// Handles one frame of the current state. It returns true only after a search, which asks update
// for a second pass; in the remaining cases the frame is done.
bool SelectSongStage::step(AppContext& context, const RenderTargetWeak& render_target) {
  // Held for the whole step; the step's queries and the dialog's re-poll use this one lock.
  const auto drums_guard = context.drums_input_system->read();
  const auto& drums = *drums_guard;
  switch (state) {
    case SelectSongState::Start: {
      play(context, SystemSoundType::選曲ステージ_開始音);
      play(context, SystemSoundType::選曲ステージ_ループBGM);
      context.eye_catch_system->write()->start_open(context, render_target);
      // The updater is paused when a chart is chosen or played again, so it is set going again on
      // each arrival here.
      song_list::resume(*context.background_update->read());
      state = SelectSongState::Opening;
      break;
    }
    case SelectSongState::Opening:
      // No input is acted on until the transition reports Opened.
      if (context.eye_catch_system->read()->phase() == EyeCatchPhase::Opened) {
        state = SelectSongState::Selecting;
        // A rebuild that found what it could not take tells so once, when the list is first shown after it.
        if (context.folder_report) {
          auto shown = context.folder_report->write();
          if (shown->unseen) {
            shown->unseen = false;
            state = SelectSongState::FolderReportOpen;
          }
        }
      }
      break;
    case SelectSongState::Selecting: selecting(context, render_target, drums); break;
    case SelectSongState::QuickConfigOpen: {
      // The state is copied so that the menu is unlocked again before a case runs. No drums input
      // is acted on here; step only follows what the menu has arrived at.
      QuickConfigState menu = quick_config_->lock_typed()->state;
      switch (menu) {
        case QuickConfigState::Closed:
          base_.set_child_enabled(quick_config_, false);
          state = SelectSongState::Selecting;
          break;
        case QuickConfigState::GoToOptions:
          base_.set_child_enabled(quick_config_, false);
          state = SelectSongState::GoToSettings;
          break;
        // Goes on without choosing a chart: play_info stays as the last play left it. The updater
        // is paused here because choose_chart, which otherwise does so, is not passed.
        case QuickConfigState::PlayAgain:
          song_list::pause(*context.background_update->read());
          base_.set_child_enabled(quick_config_, false);
          state = SelectSongState::GoToPlay;
          break;
        case QuickConfigState::Find:
          // The dialog's step plays its opening sound.
          base_.set_child_enabled(quick_config_, false);
          state = SelectSongState::FindDialogOpen;
          break;
        case QuickConfigState::FolderReport:
          base_.set_child_enabled(quick_config_, false);
          state = SelectSongState::FolderReportOpen;
          break;
        case QuickConfigState::LeaveBox: {
          // The menu is disabled too: it shows nothing in this state but should not stay enabled.
          base_.set_child_enabled(quick_config_, false);
          auto info = context.songs_info->write();
          song_list_->lock_typed()->leave_box(song_list::current_tree(*info), *context.background_update);
          state = SelectSongState::Selecting;
          break;
        }
        // In the other states the menu is still open, so the stage stays where it is.
        default: break;
      }
      break;
    }
    case SelectSongState::FindDialogOpen: find_dialog_step(context, drums); break;
    case SelectSongState::FolderReportOpen: folder_report_step(context, drums); break;
    case SelectSongState::Searching: search(context); return true;
    case SelectSongState::FadeOutToLoading:
      // choose_chart has started this transition. Moving on before it is Closed would change the
      // screen while it can still be seen.
      if (context.eye_catch_system->read()->phase() == EyeCatchPhase::Closed) state = SelectSongState::GoToLoading;
      break;
    case SelectSongState::FadeOutToTitle:
      if (context.eye_catch_system->read()->phase() == EyeCatchPhase::Closed) state = SelectSongState::GoToTitle;
      break;
    default: break;
  }
  return false;
}

// Acts on at most one input per frame, and the order of the tests is the priority: decide, cancel,
// up or down, left or right, then the drum commands. If decide and up arrive together, only decide
// counts.
void SelectSongStage::selecting(AppContext& context, const RenderTargetWeak& render_target,
                                const zorvan_core::drums_input::DrumsInputSystem& drums) {
  const bool decide_pressed = drums.is_decide_pressed();
  const bool cancel_pressed = drums.is_cancel_pressed();
  const bool up = drums.is_up_pressed();
  const bool down = drums.is_down_pressed();
  const bool left = drums.is_left_pressed();
  const bool right = drums.is_right_pressed();
  bool hihat = false, bass = false, find = false;
  // A tree without entries (an empty song folder, a search that found nothing) has no focused node: the
  // moves and the actions on a node are ignored, backing out and switching trees still work.
  bool empty = false;
  {
    // Read in a scope of its own, because the branches below take the write lock on songs_info and
    // this read lock must be gone by then.
    const auto info = context.songs_info->read();
    empty = song_list::focus_count(song_list::current_tree(*info)) == 0;
  }
  if (empty && (decide_pressed || up || down)) return;
  if (decide_pressed) {
    decide(context);
  } else if (cancel_pressed) {
    cancel(context, render_target);
  } else if (up || down) {
    // Done before songs_info is locked, as in cancel, since releasing movies can take time.
    zorvan_core::play_info::reset_play_info(*context.play_info, *context.movie_jobs);
    display_method_panel_->lock_typed()->collapse();
    preview_image_->lock_typed()->restart_animation();
    play(context, SystemSoundType::カーソル移動音);
    // The tree is a reference into the locked data, so this lock has to last until the list has
    // moved the focus.
    auto info = context.songs_info->write();
    auto& tree = song_list::current_tree(*info);
    auto list = song_list_->lock_typed();
    if (up) {
      list->focus_previous(tree, *context.background_update);
    } else {
      list->focus_next(tree, *context.background_update);
    }
  } else if (left || right) {
    zorvan_core::play_info::reset_play_info(*context.play_info, *context.movie_jobs);
    play(context, SystemSoundType::変更音);
    // The current tree and the panel each move by one step in the same direction. Calling just one
    // of the pair would leave the panel marking a different tree from the one shown.
    if (left) {
      select_previous_song_tree(context);
      display_method_panel_->lock_typed()->select_previous();
    } else {
      select_next_song_tree(context);
      display_method_panel_->lock_typed()->select_next();
    }
    preview_image_->lock_typed()->restart_animation();
  } else {
    {
      const auto config = context.config->read();
      // Each test runs only if the ones before it failed, so a frame gives one command at most:
      // hi-hat twice, then bass twice, then Find.
      hihat = drums.detect_command(*config, kHiHatTwice);
      if (!hihat) bass = drums.detect_command(*config, kBassTwice);
      if (!hihat && !bass) find = drums.find_drum_event(vxk::input::DrumsInputType::Find).has_value();
    }
    // This return keeps open_quick_config from running without a focused node, where it would
    // panic. Find is let through, so a search that found nothing can be followed by another.
    if (empty && (hihat || bass)) return;
    if (hihat) {
      auto info = context.songs_info->write();
      display_method_panel_->lock_typed()->collapse();
      play(context, SystemSoundType::変更音);
      song_list::current_tree(*info).next_difficulty_level();
    } else if (bass) {
      open_quick_config(context, render_target);
    } else if (find) {
      state = SelectSongState::FindDialogOpen;
    }
  }
}

// Needs a focused node, which selecting has checked. The songs_info write lock is held to the end,
// so a song is only noted as pending here; finish_choice takes that lock itself and runs after
// this function has returned.
void SelectSongStage::decide(AppContext& context) {
  display_method_panel_->lock_typed()->collapse();
  auto info = context.songs_info->write();
  auto& tree = song_list::current_tree(*info);
  const auto node = vxk::upgrade_weak_or_panic(tree.focused_node());
  const NodeType type = node->read()->node_type;
  switch (type) {
    case NodeType::Back:
      play(context, SystemSoundType::取消音);
      preview_image_->lock_typed()->restart_animation();
      song_list_->lock_typed()->leave_box(tree, *context.background_update);
      break;
    case NodeType::Box:
      play(context, SystemSoundType::決定音);
      preview_image_->lock_typed()->restart_animation();
      song_list_->lock_typed()->enter_box(tree, *context.background_update);
      break;
    case NodeType::RandomSelect: {
      std::optional<zorvan_core::song_trees::RandomPick> pick;
      pick = node->write()->next_random_song(tree.difficulty_level);
      // A wrapped pick means the random list has to be renewed. The new list serves later picks,
      // while the song already picked stays the one that is played.
      if (pick && pick->wrapped) {
        // The new list reads the node's siblings, the node among them: it is made with no lock on the node.
        auto list = node->read()->make_random_list();
        node->write()->random_list = std::move(list);
      }
      // Without a pick the sound still answers the player, but nothing becomes pending and the
      // selection goes on.
      if (!pick) {
        play(context, SystemSoundType::選曲ステージ_曲決定音);
        break;
      }
      song_list_->lock_typed()->stop_preview_sound();
      play(context, SystemSoundType::選曲ステージ_曲決定音);
      pending_choice_ = PendingChoice{vxk::upgrade_weak_or_panic(pick->node), pick->score, std::nullopt};
      break;
    }
    case NodeType::Root: break;
    case NodeType::Song: {
      song_list_->lock_typed()->stop_preview_sound();
      play(context, SystemSoundType::選曲ステージ_曲決定音);
      // No chart is fixed yet: with the score left empty, finish_choice looks one up by the tree's
      // level once the wait for the node is over.
      pending_choice_ = PendingChoice{node, std::nullopt, std::nullopt};
      break;
    }
    case NodeType::FindSongs: state = SelectSongState::FindDialogOpen; break;
  }
}

// Completes the pending choice when its wait is over. It may only be called while a choice is
// pending, and without a lock on songs_info.
void SelectSongStage::finish_choice(AppContext& context, const RenderTargetWeak& render_target) {
  if (!up_to_date(context, *pending_choice_)) return;
  // Taken out and cleared before it is acted on, so the next frame does not handle the same choice
  // again.
  const PendingChoice choice = std::move(*pending_choice_);
  pending_choice_.reset();
  auto info = context.songs_info->write();
  auto& tree = song_list::current_tree(*info);
  if (choice.random_score) {
    choose_chart(context, render_target, tree, choice.node, *choice.random_score, true);
    return;
  }
  const auto chart = nearest_chart(choice.node, tree.difficulty_level);
  // If the song has no chart, the choice simply ends here and the state remains Selecting.
  if (chart) choose_chart(context, render_target, tree, choice.node, *chart, false);
}

bool SelectSongStage::up_to_date(AppContext& context, PendingChoice& choice) {
  // The updater may take seconds on a slow disk or a busy database: each frame looks once, and after
  // `kUpToDateLimit` the choice goes on with the song as it is.
  if (choice.node->read()->is_up_to_date) {
    if (choice.update_asked) vxk::log::info(kTarget, "Node の現行化が完了しました。");
    return true;
  }
  const double now = vxk::timer::PerformanceCounter::now();
  // The request is sent once. The stored time shows both that it has been sent and when the wait
  // began, so later frames only compare it with the limit.
  if (!choice.update_asked) {
    song_list_->lock_typed()->request_node_update(choice.node, *context.background_update);
    choice.update_asked = now;
    return false;
  }
  if (now - *choice.update_asked < kUpToDateLimit) return false;
  vxk::log::error(kTarget, "現行化がタイムアウトしました。");
  return true;
}

// The caller must hold the songs_info write lock, because the tree is part of that data. For a
// random choice the node is the song that was picked, not the random entry itself.
void SelectSongStage::choose_chart(AppContext& context, const RenderTargetWeak& render_target, SongTree& tree,
                                   const SharedNode& node, const zorvan_core::song_and_score::WeakScore& score,
                                   bool random_select) {
  song_list::pause(*context.background_update->read());
  {
    std::optional<zorvan_core::song_trees::WeakSong> song;
    {
      // The song is copied out first, so the node's lock is released before play_info is locked
      // and the two are not held together.
      const auto n = node->read();
      song = n->song;
    }
    auto play_info = context.play_info->write();
    play_info->current_song = song;
    play_info->current_score = score;
  }
  // A direct choice clears this, or the node of an earlier random pick would remain and be taken
  // for the current one.
  tree.random_selected_node = random_select ? std::optional<WeakNode>(node) : std::nullopt;
  context.eye_catch_system->write()->start_close(EyeCatchKind::SongStart, context, render_target);
  // The loading screen's pictures; the play's follow once the chart is loaded.
  common::prefetch_next_screen(common::NextScreen::Loading, context.locale_name);
  state = SelectSongState::FadeOutToLoading;
}

// Leaves the box around the focused node, or starts the way back to the title when there is none.
void SelectSongStage::cancel(AppContext& context, const RenderTargetWeak& render_target) {
  // Before the song list's lock: letting go of the last chart's movies waits for their decode threads.
  zorvan_core::play_info::reset_play_info(*context.play_info, *context.movie_jobs);
  auto info = context.songs_info->write();
  auto& tree = song_list::current_tree(*info);
  display_method_panel_->lock_typed()->collapse();
  song_list_->lock_typed()->stop_preview_sound();
  play(context, SystemSoundType::取消音);
  std::optional<WeakNode> parent;
  // An empty tree has no focused node to ask, so the parent stays unset and cancelling leads to
  // the title.
  if (song_list::focus_count(tree) != 0) parent = vxk::upgrade_weak_or_panic(tree.focused_node())->read()->parent_node;
  bool in_box = false;
  if (parent) {
    // A parent that is the root, or one that has expired, does not count as a box.
    if (const auto p = parent->lock()) in_box = p->read()->node_type == NodeType::Box;
  }
  if (in_box) {
    song_list_->lock_typed()->leave_box(tree, *context.background_update);
    return;
  }
  context.eye_catch_system->write()->start_close(EyeCatchKind::FadeWithLogo, context, render_target);
  common::prefetch_next_screen(common::NextScreen::Title, context.locale_name);
  state = SelectSongState::FadeOutToTitle;
}

// Needs a focused node. The menu's entries depend on that node and are worked out before the menu
// is opened.
void SelectSongStage::open_quick_config(AppContext& context, const RenderTargetWeak& render_target) {
  display_method_panel_->lock_typed()->collapse();
  play(context, SystemSoundType::決定音);
  {
    auto info = context.songs_info->write();
    song_list_->lock_typed()->request_focused_node_update(song_list::current_tree(*info), *context.background_update);
  }
  bool play_again = false, rating = false, leave_box = false;
  {
    // The write lock above was confined to its own scope; taking this read lock while still
    // holding it would lock songs_info twice.
    const auto info = context.songs_info->read();
    const auto node = vxk::upgrade_weak_or_panic(song_list::current_tree(*info).focused_node());
    const auto n = node->read();
    const bool random = n->node_type == NodeType::RandomSelect;
    // A song gives play_again false and rating true. The random entry gives true for both while
    // play_info holds a loaded score, and false for both when it does not.
    play_again = random && context.play_info->read()->zscf_score != nullptr;
    rating = !random || play_again;
    if (n->parent_node) {
      // Leaving is offered when the parent is something other than the root, so a node at the top
      // level does not get the entry.
      if (const auto p = n->parent_node->lock()) leave_box = p->read()->node_type != NodeType::Root;
    }
  }
  quick_config_->lock_typed()->open(context, render_target, play_again, rating, true, leave_box, true);
  base_.set_child_enabled(quick_config_, true);
  state = SelectSongState::QuickConfigOpen;
  // The settings are one of the menu's ways on.
  common::prefetch_next_screen(common::NextScreen::Settings, context.locale_name);
}

// Spans several frames, with the host's enabled flag as its memory: the first call builds and
// shows the dialog and returns, and later calls poll its result until there is one.
void SelectSongStage::find_dialog_step(AppContext& context, const zorvan_core::drums_input::DrumsInputSystem& drums) {
  EntityChild* record = base_.child_mut(gui_host_);
  if (record == nullptr) vxk::panic("バグ: GUIホストエンティティが子エンティティとして登録されていないぞ！");
  if (!record->enabled) {
    play(context, SystemSoundType::決定音);
    find_dialog_ = std::make_shared<vxk::MutexEx<FindDialog>>(context.locale_name, context.message_catalog);
    {
      auto host = gui_host_->lock_typed();
      // The host is shared with the folder report, whose dialog may still be in it.
      host->dialogs.clear();
      host->dialogs.emplace_back(find_dialog_);
    }
    // The cursor shown here is hidden again on closing under the same test.
    if (context.config->read()->Fullscreen) context.show_mouse_cursor(true);
    record->enabled = true;
    return;
  }
  if (!find_dialog_) vxk::panic("バグ: 検索ダイアログが存在しないぞ！");
  FindDialogResult result = FindDialogResult::None;
  std::string text;
  {
    // Result and text are copied together, so they belong to the same moment and the dialog is
    // unlocked while the rest runs.
    auto dialog = find_dialog_->lock();
    result = dialog->result;
    text = dialog->text;
  }
  if (result == FindDialogResult::None) return;
  SelectSongState next = SelectSongState::Selecting;
  if (result == FindDialogResult::Ok) {
    play(context, SystemSoundType::決定音);
    vxk::log::info(kTarget, "検索文字列「{}」を確定しました。", text);
    // The dialog object is kept after closing, because search reads the text from it in a later
    // step.
    next = SelectSongState::Searching;
  } else {
    play(context, SystemSoundType::取消音);
    vxk::log::info(kTarget, "検索を取り消しました。");
  }
  if (context.config->read()->Fullscreen) context.show_mouse_cursor(false);
  // Polled once more before clearing, so that hits which arrived since the frame's first poll are
  // dropped too.
  drums.update(*context.key_config);
  // What was played for the dialog makes no command behind it (two bass hits open the quick configuration).
  drums.clear();
  base_.set_child_enabled(gui_host_, false);
  state = next;
}

// Works in two phases like find_dialog_step, but the dialog only reports that it was closed, so
// there is a single way back to Selecting.
void SelectSongStage::folder_report_step(AppContext& context, const zorvan_core::drums_input::DrumsInputSystem& drums) {
  EntityChild* record = base_.child_mut(gui_host_);
  if (record == nullptr) vxk::panic("バグ: GUIホストエンティティが子エンティティとして登録されていないぞ！");
  if (!record->enabled) {
    play(context, SystemSoundType::決定音);
    zorvan_core::song_trees::FolderReport report;
    // The report is copied under the read lock and then moved into the dialog, which needs no lock
    // on the shared one afterwards. If the context has none, an empty default is shown.
    if (context.folder_report) report = context.folder_report->read()->report;
    folder_report_dialog_ = std::make_shared<vxk::MutexEx<zorvan_stages_common::FolderReportDialog>>(
        context.locale_name, context.message_catalog, std::move(report));
    {
      auto host = gui_host_->lock_typed();
      host->dialogs.clear();
      host->dialogs.emplace_back(folder_report_dialog_);
    }
    if (context.config->read()->Fullscreen) context.show_mouse_cursor(true);
    record->enabled = true;
    return;
  }
  if (!folder_report_dialog_ || !folder_report_dialog_->lock()->closed) return;
  play(context, SystemSoundType::取消音);
  if (context.config->read()->Fullscreen) context.show_mouse_cursor(false);
  drums.update(*context.key_config);
  drums.clear();
  base_.set_child_enabled(gui_host_, false);
  // Nothing reads this dialog once it is closed, unlike the find dialog, so the stage gives up its
  // reference.
  folder_report_dialog_.reset();
  state = SelectSongState::Selecting;
}

// Builds a tree of results, stores it as the Find tree and makes that tree current. With no find
// dialog the search text is empty.
void SelectSongStage::search(AppContext& context) {
  {
    auto info = context.songs_info->write();
    std::string text;
    if (find_dialog_) text = find_dialog_->lock()->text;
    auto& trees = song_list::trees(*info);
    auto& tree = song_list::current_tree(*info);
    // Searching again from the results searches all songs, not the previous results.
    const SharedNode base =
        tree.tree_type == SongTreeType::Find ? trees.front().root_node : vxk::upgrade_weak_or_panic(tree.focus_holder);
    SongTree found =
        SongTree::search_songs(context.graphics_system, *context.message_catalog, context.locale_name, text, base);
    bool replaced = false;
    // The results go into the slot the Find tree already has, so the order of the trees and the
    // indexes into them do not change.
    for (auto& t : trees) {
      if (t.tree_type != SongTreeType::Find) continue;
      t = std::move(found);
      replaced = true;
      break;
    }
    if (!replaced) vxk::panic("バグ：曲ツリーリストに検索ツリーがないぞ！");
  }
  // Called after the scope above has ended, because set_song_tree takes the songs_info write lock
  // itself.
  set_song_tree(context, SongTreeType::Find);
  display_method_panel_->lock_typed()->select_tree_type(SongTreeType::Find, context);
  state = SelectSongState::Selecting;
}

// ---- song trees ----

void SelectSongStage::set_song_tree(AppContext& context, SongTreeType type) {
  check();
  {
    auto info = context.songs_info->write();
    auto& trees = song_list::trees(*info);
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < trees.size() && !index; ++i) {
      if (trees[i].tree_type == type) index = i;
    }
    if (!index) vxk::panic("バグ：存在しない曲ツリーが指定されたぞ！");
    // Only the index is set here; switch_song_tree then works on whichever tree is current, and so
    // needs it set beforehand.
    song_list::current_index(*info) = *index;
  }
  switch_song_tree(context);
}

void SelectSongStage::select_next_song_tree(AppContext& context) {
  check();
  {
    auto info = context.songs_info->write();
    const auto count = song_list::trees(*info).size();
    auto& index = song_list::current_index(*info);
    // The remainder wraps past the end: with 5 trees, index 4 goes to 0.
    index = (index + 1) % count;
  }
  switch_song_tree(context);
}

void SelectSongStage::select_previous_song_tree(AppContext& context) {
  check();
  {
    auto info = context.songs_info->write();
    const auto count = song_list::trees(*info).size();
    auto& index = song_list::current_index(*info);
    // The count is added first because the index is unsigned: with 5 trees, index 0 gives 0 + 5 -
    // 1 = 4, whereas subtracting from 0 directly would wrap to a huge number.
    index = (index + count - 1) % count;
  }
  switch_song_tree(context);
}

// Makes the tree at the current index ready to be shown. The index must already be set and
// songs_info must not be locked by the caller.
void SelectSongStage::switch_song_tree(AppContext& context) {
  check();
  vxk::log::Span span("曲ツリーの切替え", vxk::log::Level::info, kTarget);
  SongTreeType type = SongTreeType::Default;
  {
    const auto info = context.songs_info->read();
    type = song_list::current_tree(*info).tree_type;
  }
  vxk::log::info(kTarget, "曲ツリーを「{}」に切り替えます。", zorvan_core::song_trees::to_string(type));
  // The rating order is built anew on each switch to it, so it follows the ratings of the moment;
  // the other trees are shown as they stand.
  if (type == SongTreeType::RatingOrder) {
    zorvan_core::song_trees::SongTreeBuildContext build;
    build.language = context.locale_name;
    build.catalog = context.message_catalog;
    build.config = context.config;
    build.songs_info = zorvan_core::songs_info::song_registry_of(context.songs_info);
    build.graphics = context.graphics_system;
    SongTree tree = SongTree::build_rating_order_tree(build);
    // The focus is put on the root's first entry while the tree is still local. The write lock is
    // then needed only to move the finished tree into place, not for the whole build.
    tree.set_focus(tree.root_node, 0);
    auto info = context.songs_info->write();
    song_list::current_tree(*info) = std::move(tree);
  }
  {
    // The rows of a tree shown for the first time (search results among them) get their titles and
    // pictures now, not only once the cursor has passed over each of them.
    auto info = context.songs_info->write();
    song_list_->lock_typed()->request_focus_list_update(song_list::current_tree(*info), *context.background_update);
  }
  vxk::log::info(kTarget, "完了。");
}

}  // namespace zorvan_stages::select_song
