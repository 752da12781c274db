// The settings stage's dialogs: opened on the first frame of their state (the host's record disabled),
// read every frame under the dialog's lock, applied by the stage (dialogs only edit their own copies), and
// closed by disabling the host. In full-screen mode the mouse cursor is shown while a dialog is open; after
// one closes, the input is polled once more so that the closing press does not reach the menu.
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <vxk/src/core/log.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

#include "stage05_settings/number_panel_entity.hpp"
#include "stage05_settings/settings_stage.hpp"

namespace zorvan_stages::stage05_settings {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage05_settings::settings_stage";
using namespace zorvan_stages_common;
using zorvan_core::sound::SystemSoundType;

/// The outcome of a dialog's save, logged after `failure` when it failed.
zorvan_core::stored::SaveWriter::Done log_failure(std::string_view failure) {
  return [failure](const vxk::Result<void>& saved) {
    if (!saved) vxk::log::error(kTarget, "{}{}", failure, saved.error());
  };
}

/// Keeps the calibration's input correction for the next play and has its file written.
void store_input_correction(AppContext& context, std::int32_t from, std::int32_t to) {
  context.input_correction->write()->InputLatency = to;
  vxk::log::info(kTarget, "入力の判定補正を {}ms から {}ms に変更しました。", from, to);
  context.save_input_correction(log_failure("入力補正ファイルの保存に失敗しました。"));
}

}  // namespace

zorvan_core::entity_system::EntityChild& SettingsStage::host_record(const Cell<GuiHostEntity>& host,
                                                                    std::string_view unregistered) {
  auto* record = base_.child_mut(host);
  if (record == nullptr) vxk::panic(unregistered);
  return *record;
}

template <class D>
void SettingsStage::host(const Cell<GuiHostEntity>& host, const std::shared_ptr<vxk::MutexEx<D>>& dialog) {
  auto guard = host->lock_typed();
  guard->dialogs.clear();
  guard->dialogs.emplace_back(dialog);
}

void SettingsStage::show_cursor(AppContext& context, bool show) {
  if (context.config->read()->Fullscreen) context.show_mouse_cursor(show);
}

void SettingsStage::flush_input(AppContext& context) { context.update_drums_input(); }

void SettingsStage::close_to_menu(AppContext& context, const Cell<GuiHostEntity>& host) {
  show_cursor(context, false);
  {
    auto list = panel_list->lock_typed();
    list->set_request_handled();
    static_cast<void>(list->flip_panels(context.animation_system, 1.0));
  }
  flush_input(context);
  base_.set_child_enabled(host, false);
  state_ = SettingsStageState::Menu;
}

// ---- input assignment ----

void SettingsStage::input_assign_step(AppContext& context) {
  auto& record = host_record(input_assign_host, "バグ: 入力割り当てダイアログが子エンティティに未登録だぞ！");
  if (!record.enabled) {
    input_assign_dialog = std::make_shared<vxk::MutexEx<InputAssignDialog>>(context);
    host(input_assign_host, input_assign_dialog);
    show_cursor(context, true);
    flush_input(context);
    base_.set_child_enabled(input_assign_host, true);
    return;
  }
  if (!input_assign_dialog) vxk::panic("バグ: 入力割り当てダイアログの GUI ウィンドウが None だぞ！");
  InputAssignResult result = InputAssignResult::None;
  bool navigating = true;
  {
    auto dialog = input_assign_dialog->lock();
    {
      const auto drums = context.drums_input_system->read();
      const auto input_system = vxk::upgrade_weak_or_panic(drums->input_system());
      const auto system = input_system->read();
      const auto events_cell = vxk::upgrade_weak_or_panic(system->last_polled_events());
      const auto events = events_cell->read();
      dialog->feed_input(*context.key_config, *events);
    }
    navigating = dialog->navigating();
    result = dialog->result;
    if (result == InputAssignResult::Reset) {
      dialog->load_assignments(*context.key_config);
      dialog->result = InputAssignResult::None;
    }
  }
  // Listening, the kit's hits are what the dialog takes: not menu moves.
  input_assign_host->lock_typed()->pad_navigation = navigating;
  if (result == InputAssignResult::Ok) {
    play(context, SystemSoundType::変更音);
    {
      const auto dialog = input_assign_dialog->lock();
      dialog->write_back(*context.key_config->write());
    }
    context.save_key_config([](const vxk::Result<void>& saved) {
      if (saved) {
        vxk::log::info(kTarget, "KeyConfig を保存しました。");
      } else {
        vxk::log::error(kTarget, "KeyConfig の保存に失敗しました。{}", saved.error());
      }
    });
    close_to_menu(context, input_assign_host);
  } else if (result == InputAssignResult::Cancel) {
    play(context, SystemSoundType::取消音);
    vxk::log::info(kTarget, "入力割り当てを取り消しました。");
    close_to_menu(context, input_assign_host);
  }
}

// ---- latency calibration ----

void SettingsStage::latency_step(AppContext& context) {
  // Clicks are handed to the output this far ahead of their moment, so that a slow frame delays none.
  constexpr double kLookAhead = 0.2;
  auto& record = host_record(latency_host, "バグ: 遅延調整ダイアログが子エンティティに未登録だぞ！");
  const std::uint32_t latency = context.config->read()->AudioOutput.TotalLatency;
  const std::int32_t input_latency = context.input_correction->read()->InputLatency;
  // Read before the dialog's lock, and before this frame's clicks are placed with it.
  const HeardDelay heard = heard_delay_of(*context.audio_system);
  if (!record.enabled) {
    latency_dialog = std::make_shared<vxk::MutexEx<LatencyCalibrationDialog>>(
        context.locale_name, context.message_catalog, latency, heard, input_latency);
    {
      auto dialog = latency_dialog->lock();
      // The latency panel's lowest value, less what a lengthened buffer queues beyond the player's: a
      // proposal held there would take the lengthening for the player's own.
      const double floor_ms = std::trunc((context.audio_system->output_latency() - heard.widening) * 1000.0);
      dialog->minimum_latency = std::isfinite(floor_ms) && floor_ms > 0.0 ? static_cast<std::uint32_t>(floor_ms) : 0;
    }
    host(latency_host, latency_dialog);
    show_cursor(context, true);
    flush_input(context);
    base_.set_child_enabled(latency_host, true);
    return;
  }
  if (!latency_dialog) vxk::panic("バグ: 遅延調整ダイアログの GUI ウィンドウが None だぞ！");
  // Presses are stamped on the drum input's clock, which is the application's current timer.
  const double now = context.current_timer()->elapsed();
  std::vector<InputEvent> events;
  {
    const auto drums = context.drums_input_system->read();
    const auto input_system = vxk::upgrade_weak_or_panic(drums->input_system());
    const auto system = input_system->read();
    events = *vxk::upgrade_weak_or_panic(system->last_polled_events())->read();
  }
  std::vector<double> clicks;
  LatencyCalibrationResult result = LatencyCalibrationResult::None;
  std::uint32_t proposed = latency;
  std::int32_t proposed_input = input_latency;
  bool navigating = true;
  {
    auto dialog = latency_dialog->lock();
    dialog->see_output(heard);
    dialog->feed(now, events);
    clicks = dialog->take_clicks(now + static_cast<double>(latency) / 1000.0 + kLookAhead);
    result = dialog->result;
    proposed = dialog->proposed_latency;
    proposed_input = dialog->proposed_input_latency;
    navigating = dialog->navigating();
  }
  // While a run takes taps, the kit's hits are taps: not menu moves.
  latency_host->lock_typed()->pad_navigation = navigating;
  if (!clicks.empty()) {
    // Each click is placed as a chart's sound is: early by the stored latency, so that it is heard on its beat.
    const double counter_now = vxk::timer::PerformanceCounter::now();
    auto sounds = context.system_sounds->write();
    for (const double click : clicks) {
      const double due = counter_now + (click - static_cast<double>(latency) / 1000.0 - now);
      sounds->play_due(SystemSoundType::メトロノーム_高音, due);
    }
  }
  if (result == LatencyCalibrationResult::Store) {
    play(context, SystemSoundType::変更音);
    context.config->write()->AudioOutput.TotalLatency = proposed;
    vxk::log::info(kTarget, "オーディオ総出力遅延を {}ms から {}ms に変更しました。", latency, proposed);
    if (proposed_input != input_latency) store_input_correction(context, input_latency, proposed_input);
    {
      const PanelRef panel = panel_list->lock_typed()->total_latency_panel;
      if (panel) {
        auto guard = panel->borrow_mut();
        if (auto* number = guard.as<IntegerPanelEntity>()) number->show_value(static_cast<std::int32_t>(proposed));
      }
    }
    close_to_menu(context, latency_host);
  } else if (result == LatencyCalibrationResult::Close) {
    play(context, SystemSoundType::取消音);
    close_to_menu(context, latency_host);
  }
}

// ---- song folders ----

void SettingsStage::song_folders_step(AppContext& context) {
  auto& record =
      host_record(song_folders_host, "バグ: 曲読み込みフォルダ割り当てダイアログが子エンティティに未登録だぞ！");
  if (!record.enabled) {
    song_folders_dialog = std::make_shared<vxk::MutexEx<SongFoldersDialog>>(context);
    if (!editing_song_folders) vxk::panic("バグ: 編集中のフォルダリストが None だぞ！");
    {
      auto dialog = song_folders_dialog->lock();
      dialog->set_folders(*editing_song_folders);
      // Back from the picker with folders: Ok is the likely next press.
      dialog->focus_ok = std::exchange(folders_added_, false);
    }
    host(song_folders_host, song_folders_dialog);
    show_cursor(context, true);
    base_.set_child_enabled(song_folders_host, true);
    return;
  }
  if (!song_folders_dialog) vxk::panic("バグ: 曲読み込みフォルダ割り当てダイアログの GUI ウィンドウが None だぞ！");
  // The Ok's save is asked for after the dialog's lock is released.
  bool save = false;
  {
    auto dialog = song_folders_dialog->lock();
    switch (dialog->result) {
      case SongFoldersDialogResult::None: break;
      case SongFoldersDialogResult::Add:
        play(context, SystemSoundType::変更音);
        if (dialog->paths.size() != dialog->checked.size()) {
          vxk::panic("バグ：フォルダパスのリストとチェックボックスのリストの数が違うぞ！");
        }
        editing_song_folders = dialog->folders();
        base_.set_child_enabled(song_folders_host, false);
        state_ = SettingsStageState::FolderPicker;
        break;
      case SongFoldersDialogResult::Ok: {
        play(context, SystemSoundType::変更音);
        show_cursor(context, false);
        context.config->write()->SongPath = dialog->paths;
        save = true;
        editing_song_folders.reset();
        base_.set_child_enabled(song_folders_host, false);
        flush_input(context);
        // The request stays 3 until the rebuild has ended.
        state_ = SettingsStageState::RebuildSongList;
        break;
      }
      case SongFoldersDialogResult::Cancel:
        play(context, SystemSoundType::取消音);
        editing_song_folders.reset();
        close_to_menu(context, song_folders_host);
        break;
    }
  }
  if (save) context.save_config(log_failure("Config ファイルの保存に失敗しました。"));
}

void SettingsStage::folder_picker_step(AppContext& context) {
  auto& record =
      host_record(folder_picker_host, "バグ: 曲読み込みフォルダ選択ダイアログが子エンティティに未登録だぞ！");
  if (!record.enabled) {
    folder_picker = std::make_shared<vxk::MutexEx<FolderPickerDialog>>(context);
    host(folder_picker_host, folder_picker);
    base_.set_child_enabled(folder_picker_host, true);
    return;
  }
  if (!folder_picker) vxk::panic("バグ: 曲読み込みフォルダ選択ダイアログの GUI ウィンドウが None だぞ！");
  auto picker = folder_picker->lock();
  using Kind = FolderPickerState::Kind;
  if (picker->state.kind == Kind::SeveralPaths) {
    play(context, SystemSoundType::変更音);
    if (!editing_song_folders) editing_song_folders.emplace();
    // A folder whose name cannot be stored is left out; the picker told the player so.
    add_chosen_folders(*editing_song_folders, picker->state.paths);
    folders_added_ = true;
    base_.set_child_enabled(folder_picker_host, false);
    state_ = SettingsStageState::SongFolders;
  } else if (picker->state.kind == Kind::Cancelled) {
    play(context, SystemSoundType::取消音);
    base_.set_child_enabled(folder_picker_host, false);
    state_ = SettingsStageState::SongFolders;
  }
}

// ---- player name ----

void SettingsStage::player_name_step(AppContext& context) {
  auto& record = host_record(player_name_host, "バグ: プレイヤー名入力ダイアログが子エンティティに未登録だぞ！");
  if (!record.enabled) {
    std::string name = context.config->read()->PlayerName;
    player_name_dialog = std::make_shared<vxk::MutexEx<PlayerNameEditDialog>>(std::move(name), context.locale_name,
                                                                              context.message_catalog);
    host(player_name_host, player_name_dialog);
    show_cursor(context, true);
    base_.set_child_enabled(player_name_host, true);
    return;
  }
  if (!player_name_dialog) vxk::panic("バグ: プレイヤー名入力ダイアログの GUI ウィンドウが None だぞ！");
  PlayerNameEditResult result = PlayerNameEditResult::None;
  std::string name;
  {
    const auto dialog = player_name_dialog->lock();
    result = dialog->result;
    name = dialog->name;
  }
  if (result == PlayerNameEditResult::None) return;
  if (result == PlayerNameEditResult::Ok) {
    context.config->write()->PlayerName = name;
    context.save_config(log_failure("Config ファイルの保存に失敗しました。"));
    // The save may have replaced an empty name by its default: the panel shows what is stored.
    const std::string stored = context.config->read()->PlayerName;
    {
      auto list = panel_list->lock_typed();
      const PanelRef focused = list->focused_panel();
      auto panel = focused->borrow_mut();
      auto* text = panel.as<TextPanelEntity>();
      if (text == nullptr || panel->info().kind != PanelKind::Text) {
        vxk::panic("バグ: プレイヤー名パネルが文字列値パネルじゃないぞ！");
      }
      text->set_value_text(stored, *context.graphics_system);
    }
    play(context, SystemSoundType::変更音);
    vxk::log::info(kTarget, "プレイヤー名を「{}」に変更しました。", name);
  } else {
    play(context, SystemSoundType::取消音);
    vxk::log::info(kTarget, "プレイヤー名の変更を取り消しました。");
  }
  close_to_menu(context, player_name_host);
}

void SettingsStage::folder_report_step(AppContext& context) {
  auto& record = host_record(folder_report_host, "バグ: 曲フォルダのレポートが子エンティティに未登録だぞ！");
  if (!record.enabled) {
    zorvan_core::song_trees::FolderReport report;
    if (context.folder_report) report = context.folder_report->read()->report;
    folder_report_dialog = std::make_shared<vxk::MutexEx<zorvan_stages_common::FolderReportDialog>>(
        context.locale_name, context.message_catalog, std::move(report));
    host(folder_report_host, folder_report_dialog);
    show_cursor(context, true);
    flush_input(context);
    base_.set_child_enabled(folder_report_host, true);
    return;
  }
  if (!folder_report_dialog || !folder_report_dialog->lock()->closed) return;
  play(context, SystemSoundType::取消音);
  folder_report_dialog.reset();
  close_to_menu(context, folder_report_host);
}

}  // namespace zorvan_stages::stage05_settings
