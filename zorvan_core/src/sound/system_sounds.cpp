/*
 * Turns a sound kind into playable instances: a fixed table gives each kind its image and instance
 * count, loading decodes the image through `decode_instances`, and the resulting record goes into
 * a map that playing, stopping and querying look up by kind. Loading takes the lock itself, in two
 * short holds around the decode, while the member functions take none and rely on the caller's.
 * Disposal empties the map and sets a flag that `check_disposed` turns into a panic.
 */
#include "sound/system_sounds.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <zorvan_resources/src/assets.hpp>

namespace zorvan_core::sound {
namespace {

constexpr std::string_view kTarget = "zorvan_core::sound::system_sounds";

// Indexed by the enum's numeric value, so the order must follow `SystemSoundType` exactly: 決定音 is
// 1 and finds the second entry. The array size refuses surplus entries, but a name left out would
// still compile and leave an empty one at the end.
constexpr std::array<std::string_view, kSystemSoundTypeCount> kNames = {
    "カーソル移動音",
    "決定音",
    "取消音",
    "変更音",
    "ステージ失敗",
    "ステージクリア",
    "フルコンボ",
    "ニューレコード",
    "歓声",
    "起動ステージ_開始音",
    "起動ステージ_ループBGM",
    "タイトルステージ_開始音",
    "タイトルステージ_ループBGM",
    "タイトルステージ_確定音",
    "モード選択ステージ_開始音",
    "モード選択ステージ_確定音",
    "選曲ステージ_開始音",
    "選曲ステージ_ループBGM",
    "選曲ステージ_曲決定音",
    "オプション設定ステージ_開始音",
    "曲読み込みステージ_開始音",
    "曲読み込みステージ_ループBGM",
    "終了ステージ_開始音",
    "メトロノーム_高音",
    "メトロノーム_中音",
    "メトロノーム_低音",
};

constexpr DecodeFailureTexts kFailureTexts{
    "ClipAudioSource::from_file_on_memory に失敗しました。",
    "UncompressedOnMemoryAduioClip::new に失敗しました。",
    "ClipAudioSource::from_clip に失敗しました。",
};

/// Every kind of the set (of its reduced part only when asked) through `load_one`; each that loaded is logged.
template <class LoadOne, class IsLoaded>
void load_each_kind(bool reduced_only, LoadOne&& load_one, IsLoaded&& is_loaded) {
  for (const auto& [kind, setting] : システムサウンド設定()) {
    if (reduced_only && !setting.reduced_set) continue;
    load_one(kind);
    // `load_sound` returns nothing, so success is read back from the player; a kind loaded before
    // this pass is therefore logged as well.
    if (is_loaded(kind)) vxk::log::debug(kTarget, "「{}」を生成しました。", system_sound_type_name(kind));
  }
}

}  // namespace

std::string_view system_sound_type_name(SystemSoundType kind) {
  const auto n = static_cast<std::size_t>(kind);
  if (n < kNames.size()) return kNames[n];
  // The returned view points into this per-thread buffer, so it holds only until the same thread
  // names another kind outside the table. Value 30 gives "SystemSoundType(30)".
  thread_local std::string other;
  other = fmt::format("SystemSoundType({})", n);
  return other;
}

const std::map<SystemSoundType, SystemSoundSetting>& システムサウンド設定() {
  using T = SystemSoundType;
  // Kinds that name the same image still get records and sources of their own, so stopping one
  // leaves the others alone. The map orders by enum value, which is also the loading order.
  static const std::map<SystemSoundType, SystemSoundSetting> table = {
      {T::カーソル移動音, {"system/A.ogg", 2, false}},
      {T::決定音, {"system/B.ogg", 2, false}},
      {T::取消音, {"system/C.ogg", 2, false}},
      {T::変更音, {"system/D.ogg", 2, false}},
      {T::ステージ失敗, {"system/E.ogg", 1, false}},
      {T::ステージクリア, {"system/F.ogg", 1, false}},
      {T::フルコンボ, {"system/G.ogg", 1, false}},
      {T::ニューレコード, {"system/H.ogg", 1, false}},
      {T::歓声, {"system/I.ogg", 2, true}},
      {T::起動ステージ_開始音, {"system/J.ogg", 1, false}},
      {T::起動ステージ_ループBGM, {"system/J.ogg", 1, false}},
      {T::タイトルステージ_開始音, {"system/J.ogg", 1, false}},
      {T::タイトルステージ_ループBGM, {"system/J.ogg", 1, false}},
      {T::タイトルステージ_確定音, {"system/K.ogg", 1, false}},
      {T::モード選択ステージ_開始音, {"system/L.ogg", 1, false}},
      {T::モード選択ステージ_確定音, {"system/K.ogg", 1, false}},
      {T::選曲ステージ_開始音, {"system/M.ogg", 1, false}},
      {T::選曲ステージ_ループBGM, {"system/J.ogg", 1, false}},
      {T::選曲ステージ_曲決定音, {"system/K.ogg", 1, false}},
      {T::オプション設定ステージ_開始音, {"system/N.ogg", 1, false}},
      {T::曲読み込みステージ_開始音, {"system/J.ogg", 1, false}},
      {T::曲読み込みステージ_ループBGM, {"system/J.ogg", 1, false}},
      {T::終了ステージ_開始音, {"system/O.ogg", 1, false}},
      {T::メトロノーム_高音, {"system/P.ogg", 1, false}},
      {T::メトロノーム_中音, {"system/Q.ogg", 1, false}},
      {T::メトロノーム_低音, {"system/R.ogg", 1, false}},
  };
  return table;
}

SystemSounds SystemSounds::new_(const std::shared_ptr<vxk::audio::AudioSystem>& audio_system) {
  SystemSounds player;
  player.audio_system_ = audio_system;
  return player;
}

void SystemSounds::check_disposed() const {
  if (disposed_) vxk::panic_disposed();
}

// Touches no member of a player, which lets `load_sound` call it with no lock held.
std::optional<SystemSound> SystemSounds::decode(const std::weak_ptr<vxk::audio::AudioSystem>& audio_system,
                                                SystemSoundType kind) {
  const auto& settings = システムサウンド設定();
  const auto setting = settings.find(kind);
  if (setting == settings.end()) vxk::panic("バグ: システムサウンド設定に未登録のSystemSoundTypeがあるぞ！");

  const auto audio = vxk::upgrade_weak_or_panic(audio_system);
  auto instances = decode_instances(kTarget, zorvan_resources::asset_bytes(setting->second.image), "ogg",
                                    audio->mix_format(), setting->second.instances, kFailureTexts);
  if (!instances) return std::nullopt;
  return SystemSound{std::move(*instances), 0, kind};
}

// Checks under a read lock, decodes with none, then inserts under the write lock. The caller must
// not already hold the lock on `shared`, or the write lock could wait for ever.
void SystemSounds::load_sound(vxk::RwLockEx<SystemSounds>& shared, SystemSoundType kind) {
  std::weak_ptr<vxk::audio::AudioSystem> audio_system;
  {
    const auto sounds = shared.read();
    sounds->check_disposed();
    if (sounds->sounds_.contains(kind)) return;
    audio_system = sounds->audio_system_;
  }
  auto sound = decode(audio_system, kind);
  if (!sound) return;
  auto sounds = shared.write();
  // Checked again because the player may have been disposed while the decode ran unlocked.
  sounds->check_disposed();
  // Another loader may have got there first; its sound stays.
  sounds->sounds_.try_emplace(kind, std::move(*sound));
}

// The read guard in the loaded check is a temporary that ends with its statement, so it is gone
// before the next kind needs the write lock.
void SystemSounds::load_all(vxk::RwLockEx<SystemSounds>& shared, bool reduced_only) {
  load_each_kind(
      reduced_only, [&shared](SystemSoundType kind) { load_sound(shared, kind); },
      [&shared](SystemSoundType kind) { return shared.read()->is_loaded(kind); });
}

bool SystemSounds::is_loaded(SystemSoundType kind) const {
  check_disposed();
  return sounds_.contains(kind);
}

void SystemSounds::play(SystemSoundType kind) {
  check_disposed();
  const auto it = sounds_.find(kind);
  if (it == sounds_.end()) return;
  const auto audio = vxk::upgrade_weak_or_panic(audio_system_);
  // Moves `next` on, so playing changes the record and needs the write lock. With two instances
  // the plays use 0, 1, 0: a third quick play restarts the first.
  play_next_instance(*audio, it->second.instances, it->second.next, std::nullopt);
}

void SystemSounds::play_due(SystemSoundType kind, double due) {
  check_disposed();
  const auto it = sounds_.find(kind);
  if (it == sounds_.end()) return;
  const auto audio = vxk::upgrade_weak_or_panic(audio_system_);
  play_next_instance_due(*audio, it->second.instances, it->second.next, due);
}

void SystemSounds::stop(SystemSoundType kind) const {
  check_disposed();
  const auto it = sounds_.find(kind);
  if (it == sounds_.end()) return;
  const auto audio = vxk::upgrade_weak_or_panic(audio_system_);
  stop_instances(*audio, it->second.instances);
}

bool SystemSounds::is_playing(SystemSoundType kind) const {
  check_disposed();
  const auto it = sounds_.find(kind);
  if (it == sounds_.end()) return false;
  // An instance counts until the mixer has read it to its end: one never played, or stopped early, counts
  // as playing. Without an audio output nothing can sound or ever end, so nothing counts: a stage that waits
  // for a sound to end must not wait for ever.
  const auto audio = audio_system_.lock();
  if (!audio) return false;
  {
    const auto holder = audio->master_mixer();
    if (!holder->read()->has_value()) return false;
  }
  // With two instances both must have ended: 決定音 played once still counts as playing after its
  // end, since its second instance was never started.
  return std::ranges::any_of(it->second.instances, [](const auto& instance) { return !instance->is_finished(); });
}

void SystemSounds::dispose() {
  check_disposed();
  sounds_.clear();
  disposed_ = true;
}

const SystemSound* SystemSounds::sound(SystemSoundType kind) const {
  check_disposed();
  const auto it = sounds_.find(kind);
  // The pointer leads into the map, whose nodes stay put when other kinds are added; it is valid
  // until `dispose` clears them.
  return it == sounds_.end() ? nullptr : &it->second;
}

}  // namespace zorvan_core::sound
