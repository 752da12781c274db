#pragma once
// ZscfDrumSounds: a built-in sound for every drum chip kind, played when a chip has no sound of its own. Each
// is decoded once, whole, into memory at the mix format and gets four rewindable instances, so a drum rings
// up to four times over itself and the play thread "fast_update" never decodes. A play can first silence the
// kinds last played with the same mute group (a closing hi-hat chokes the open one). The application context
// keeps the player behind a RwLockEx; every operation writes.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/sound/sound_instances.hpp>

namespace zorvan_core::sound {

/// The built-in WAV image of every drum chip kind (`チップ種別` number → "drums/a.wav" …). Built on first use
/// for the whole process; kinds that share a sound share the image.
const std::map<std::uint32_t, std::string_view>& ドラムサウンドファイルイメージ();

/// Instances per drum kind.
inline constexpr std::uint32_t kDrumSoundInstances = 4;

/// One loaded chip kind.
struct ZscfDrumSound {
  /// Four sources over one shared in-memory clip.
  SoundInstances instances;
  std::uint32_t chip_kind = 0;
  /// The instance the next play uses.
  std::uint32_t next = 0;
  /// The mute group of this kind's last play (0 after loading).
  std::uint8_t group = 0;
};

class ZscfDrumSounds {
 public:
  /// An empty player; it keeps only a weak reference to the audio system.
  explicit ZscfDrumSounds(const std::shared_ptr<vxk::audio::AudioSystem>& audio_system);

  // Every operation below stops the program with "バグ: 既に dispose されているぞ！" once disposed.

  /// Decodes the kind once (success at once when it is loaded already). A failure is logged and returned as
  /// E_FAIL; the kind stays unloaded and silent. A kind outside the image table stops the program. The kind is
  /// decoded with the player unlocked and added under its write lock, so that the play thread, which plays
  /// drum sounds all the time, never waits for a decode.
  static vxk::Result<void> load_sound(vxk::RwLockEx<ZscfDrumSounds>& shared, std::uint32_t chip_kind);
  /// Loads every kind of the table and logs each one loaded and their count.
  static void load_all(vxk::RwLockEx<ZscfDrumSounds>& shared);
  /// Plays the kind's next instance at `gain`. A chip's sound was due `since_due` seconds ago: it is placed
  /// where that moment puts it on the output (see `AudioSystem::play_source`, also for `late`); without it
  /// it starts with the next buffer. With `silence_group_first` and a mute group other than 0, every kind
  /// whose last play had that group is silenced first, also when this kind is not loaded (which then plays
  /// nothing).
  void play(std::uint32_t chip_kind, bool silence_group_first, std::uint8_t mute_group, float gain,
            std::optional<double> since_due, vxk::audio::LateStart late = vxk::audio::LateStart::CatchUp);
  /// Releases every instance (those still in the mixer sound on to their end) and marks the player disposed.
  void dispose();
  bool is_disposed() const noexcept { return disposed_; }

  /// The loaded record of the kind, or nullptr.
  const ZscfDrumSound* sound(std::uint32_t chip_kind) const;

 private:
  void check_disposed() const;
  /// The kind decoded, or E_FAIL (the cause logged).
  static vxk::Result<ZscfDrumSound> decode(const std::weak_ptr<vxk::audio::AudioSystem>& audio_system,
                                           std::uint32_t chip_kind);
  /// Logs each kind loaded by `load_one` and their count.
  template <class LoadOne>
  static void load_every_kind(LoadOne&& load_one);

  std::map<std::uint32_t, ZscfDrumSound> sounds_;
  std::weak_ptr<vxk::audio::AudioSystem> audio_system_;
  bool disposed_ = false;
};

}  // namespace zorvan_core::sound
