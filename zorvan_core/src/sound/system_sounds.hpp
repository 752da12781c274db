#pragma once
// SystemSounds: the program's built-in interface and stage sounds (cursor, decide, cancel, stage jingles, the
// cheer, the metronome clicks). Each kind is decoded once, whole, into memory at the audio system's mix format
// and gets one or two rewindable instances, so a play (also from the play thread "fast_update") never
// decodes. The application context keeps the player behind a RwLockEx: loading, playing and disposal write,
// the rest reads.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/sound/sound_instances.hpp>

namespace zorvan_core::sound {

enum class SystemSoundType : std::uint8_t {
  カーソル移動音 = 0,
  決定音 = 1,
  取消音 = 2,
  変更音 = 3,
  ステージ失敗 = 4,
  ステージクリア = 5,
  フルコンボ = 6,
  ニューレコード = 7,
  歓声 = 8,
  起動ステージ_開始音 = 9,
  起動ステージ_ループBGM = 10,
  タイトルステージ_開始音 = 11,
  タイトルステージ_ループBGM = 12,
  タイトルステージ_確定音 = 13,
  モード選択ステージ_開始音 = 14,
  モード選択ステージ_確定音 = 15,
  選曲ステージ_開始音 = 16,
  選曲ステージ_ループBGM = 17,
  選曲ステージ_曲決定音 = 18,
  オプション設定ステージ_開始音 = 19,
  曲読み込みステージ_開始音 = 20,
  曲読み込みステージ_ループBGM = 21,
  終了ステージ_開始音 = 22,
  メトロノーム_高音 = 23,
  メトロノーム_中音 = 24,
  メトロノーム_低音 = 25,
};

inline constexpr std::size_t kSystemSoundTypeCount = 26;

/// The kind's name, which is also its text form ("カーソル移動音"); "SystemSoundType(N)" outside the 26.
std::string_view system_sound_type_name(SystemSoundType kind);

/// One row of the system sound settings.
struct SystemSoundSetting {
  /// The built-in Ogg Vorbis image ("system/A.ogg"); several kinds share an image.
  std::string_view image;
  std::uint32_t instances = 1;
  /// Loaded also when only the reduced set is asked for (viewer mode).
  bool reduced_set = false;
};

/// The settings of every kind: its image, its instance count and whether it is in the reduced set. Built on
/// first use for the whole process.
const std::map<SystemSoundType, SystemSoundSetting>& システムサウンド設定();

/// One loaded kind.
struct SystemSound {
  /// Never empty; all over one shared in-memory clip.
  SoundInstances instances;
  /// The instance the next play uses.
  std::uint32_t next = 0;
  SystemSoundType kind = SystemSoundType::カーソル移動音;
};

class SystemSounds {
 public:
  /// An empty player; it keeps only a weak reference to the audio system.
  static SystemSounds new_(const std::shared_ptr<vxk::audio::AudioSystem>& audio_system);

  // Every operation below stops the program with "バグ: 既に dispose されているぞ！" once disposed.

  /// Decodes the kind once; a kind already loaded is left as it is. A failure is logged and leaves the kind
  /// unloaded (it is then silent). A kind outside the settings stops the program. The kind is decoded with
  /// the player unlocked and added under its write lock, so that nobody playing a sound meanwhile waits for a
  /// decode.
  static void load_sound(vxk::RwLockEx<SystemSounds>& shared, SystemSoundType kind);
  /// Loads every kind, or only the reduced set (the cheer) when `reduced_only`.
  static void load_all(vxk::RwLockEx<SystemSounds>& shared, bool reduced_only);
  bool is_loaded(SystemSoundType kind) const;
  /// Restarts the kind's next instance from its beginning; an unloaded kind does nothing.
  void play(SystemSoundType kind);
  /// Plays the kind's next instance to be heard where performance-counter time `due` (now or ahead) puts it
  /// on the output, to the frame; an unloaded kind does nothing.
  void play_due(SystemSoundType kind, double due);
  /// Takes every instance of the kind out of the mixer; an unloaded kind does nothing.
  void stop(SystemSoundType kind) const;
  /// Whether an instance of the kind has not come to its end: one never played, or stopped early, counts as
  /// playing. An unloaded kind, or an audio system without an output, counts as not playing.
  bool is_playing(SystemSoundType kind) const;
  /// Releases every instance (those still in the mixer sound on to their end) and marks the player disposed.
  void dispose();
  bool is_disposed() const noexcept { return disposed_; }

  /// The loaded record of the kind, or nullptr.
  const SystemSound* sound(SystemSoundType kind) const;

 private:
  SystemSounds() = default;
  void check_disposed() const;
  /// The kind decoded, or none (logged).
  static std::optional<SystemSound> decode(const std::weak_ptr<vxk::audio::AudioSystem>& audio_system,
                                           SystemSoundType kind);

  std::map<SystemSoundType, SystemSound> sounds_;
  std::weak_ptr<vxk::audio::AudioSystem> audio_system_;
  bool disposed_ = false;
};

}  // namespace zorvan_core::sound
