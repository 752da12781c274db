/*
 * Plays drum sounds by chip kind, with a gain, a late start and mute groups in which a new hit can
 * cut off earlier ones. A fixed table maps chip kinds to images; loading decodes them outside the
 * lock and adds a record per kind to a map. Each play looks up that record, sets up its next
 * instance and remembers the group it was played in, which later plays use to decide what to
 * silence.
 */
#include "sound/zscf_drum_sounds.hpp"

#include <algorithm>
#include <optional>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/panic.hpp>
#include <zorvan_resources/src/assets.hpp>

namespace zorvan_core::sound {
namespace {

constexpr std::string_view kTarget = "zorvan_core::sound::zscf_drum_sounds";

constexpr DecodeFailureTexts kFailureTexts{
    "ClipAudioSouce::from_file_on_memory に失敗しました。",
    "UncompressedOnMemoryAudioClip::new に失敗しました。",
    "ClipAudioSource::from_clip に失敗しました。",
};

}  // namespace

// Kinds 22 to 26 have no entry, and some kinds share an image, such as 16, 18 and 20. Loading a
// kind without an entry panics in `decode`, while playing one does nothing.
const std::map<std::uint32_t, std::string_view>& ドラムサウンドファイルイメージ() {
  static const std::map<std::uint32_t, std::string_view> table = {
      {1, "drums/a.wav"},  {2, "drums/b.wav"},  {3, "drums/b.wav"},  {4, "drums/c.wav"},  {5, "drums/d.wav"},
      {6, "drums/e.wav"},  {7, "drums/f.wav"},  {8, "drums/g.wav"},  {9, "drums/h.wav"},  {10, "drums/i.wav"},
      {11, "drums/j.wav"}, {12, "drums/k.wav"}, {13, "drums/l.wav"}, {14, "drums/m.wav"}, {15, "drums/n.wav"},
      {16, "drums/o.wav"}, {17, "drums/p.wav"}, {18, "drums/o.wav"}, {19, "drums/q.wav"}, {20, "drums/o.wav"},
      {21, "drums/r.wav"}, {27, "drums/s.wav"}, {28, "drums/t.wav"},
  };
  return table;
}

ZscfDrumSounds::ZscfDrumSounds(const std::shared_ptr<vxk::audio::AudioSystem>& audio_system)
    : audio_system_(audio_system) {}

void ZscfDrumSounds::check_disposed() const {
  if (disposed_) vxk::panic_disposed();
}

vxk::Result<ZscfDrumSound> ZscfDrumSounds::decode(const std::weak_ptr<vxk::audio::AudioSystem>& audio_system,
                                                  std::uint32_t chip_kind) {
  const auto& images = ドラムサウンドファイルイメージ();
  const auto image = images.find(chip_kind);
  if (image == images.end()) vxk::panic("バグ: ドラムサウンドファイルイメージに未登録のチップ種別があるぞ！");

  const auto audio = vxk::upgrade_weak_or_panic(audio_system);
  auto instances = decode_instances(kTarget, zorvan_resources::asset_bytes(image->second), "wav", audio->mix_format(),
                                    kDrumSoundInstances, kFailureTexts);
  // The cause has been logged; callers only learn that the kind did not load.
  if (!instances) return vxk::fail(vxk::hresult::E_FAIL, "ドラムサウンドの生成に失敗しました。");
  return ZscfDrumSound{std::move(*instances), chip_kind, 0, 0};
}

// An already loaded kind returns success without decoding. The caller must not hold the lock on
// `shared`, since this takes it for reading and later for writing.
vxk::Result<void> ZscfDrumSounds::load_sound(vxk::RwLockEx<ZscfDrumSounds>& shared, std::uint32_t chip_kind) {
  std::weak_ptr<vxk::audio::AudioSystem> audio_system;
  {
    const auto sounds = shared.read();
    sounds->check_disposed();
    if (sounds->sounds_.contains(chip_kind)) return {};
    audio_system = sounds->audio_system_;
  }
  auto sound = decode(audio_system, chip_kind);
  if (!sound) return std::unexpected(std::move(sound.error()));
  auto sounds = shared.write();
  // Disposal may have happened during the unlocked decode, so the earlier check no longer counts.
  sounds->check_disposed();
  // Another loader may have got there first; its sound stays.
  sounds->sounds_.try_emplace(chip_kind, std::move(*sound));
  return {};
}

template <class LoadOne>
void ZscfDrumSounds::load_every_kind(LoadOne&& load_one) {
  std::uint32_t loaded = 0;
  for (const auto& [chip_kind, image] : ドラムサウンドファイルイメージ()) {
    // A kind that fails is left out of the count and the rest still load. One that was loaded
    // before counts, as `load_sound` reports success for it.
    if (!load_one(chip_kind)) continue;
    vxk::log::info(kTarget, "「チップ種別({})」を生成しました。", chip_kind);
    ++loaded;
  }
  vxk::log::info(kTarget, "{} 個のドラムサウンドを生成しました。", loaded);
}

void ZscfDrumSounds::load_all(vxk::RwLockEx<ZscfDrumSounds>& shared) {
  shared.read()->check_disposed();
  load_every_kind([&shared](std::uint32_t chip_kind) { return load_sound(shared, chip_kind); });
}

void ZscfDrumSounds::play(std::uint32_t chip_kind, bool silence_group_first, std::uint8_t mute_group, float gain,
                          std::optional<double> since_due, vxk::audio::LateStart late) {
  check_disposed();
  const auto audio = vxk::upgrade_weak_or_panic(audio_system_);

  // Group 0 means no group and silences nothing. This runs before the lookup below, so even a chip
  // kind that is not loaded cuts off its group; earlier instances of the same kind are stopped too
  // if it last played in that group.
  if (silence_group_first && mute_group != 0) {
    for (const auto& [kind, sound] : sounds_) {
      if (sound.group == mute_group) stop_instances(*audio, sound.instances);
    }
  }

  const auto it = sounds_.find(chip_kind);
  if (it == sounds_.end()) return;
  ZscfDrumSound& sound = it->second;

  // −0.0 is a gain of 0 like +0.0, but the source's setter refuses a set sign bit: a silent chip must not stop
  // the game.
  sound.instances[sound.next]->set_gain(gain + 0.0f);
  // A negative or NaN time since the due moment is taken as due now.
  std::optional<vxk::Duration> start;
  if (since_due) {
    vxk::Duration d;
    // The start is a position in the clip: 0.012 skips the first 12 ms, and -0.5 is raised to 0.
    // `std::max` with NaN as its first argument returns NaN, so the order of the arguments leaves
    // that case to the conversion, whose refusal gives a zero duration.
    start = vxk::Duration::try_from_secs_f64(std::max(*since_due, 0.0), d) ? d : vxk::Duration{};
  }
  // Replaces the group of the previous play, so one record belongs to one group at a time,
  // whichever instances are still sounding.
  sound.group = mute_group;
  play_next_instance(*audio, sound.instances, sound.next, start, late);
}

void ZscfDrumSounds::dispose() {
  check_disposed();
  sounds_.clear();
  disposed_ = true;
}

const ZscfDrumSound* ZscfDrumSounds::sound(std::uint32_t chip_kind) const {
  check_disposed();
  const auto it = sounds_.find(chip_kind);
  // Points into the map and stays valid until `dispose`; loading further kinds does not move it.
  return it == sounds_.end() ? nullptr : &it->second;
}

}  // namespace zorvan_core::sound
