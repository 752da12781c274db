/*
 * Makes a ClipAudioSource from a path or from bytes in memory: a FileAudioClip is created first,
 * and only if that succeeds is it moved into from_clip with the tempo.
 */
#include "audio/file_audio_source.hpp"

#include "audio/audio_source.hpp"
#include "audio/file_audio_clip.hpp"

namespace vxk::audio {

Result<std::shared_ptr<ClipAudioSource>> ClipAudioSource::from_file(const std::string& path, const AudioFormat& format,
                                                                    std::optional<double> tempo,
                                                                    std::optional<Duration> start) {
  auto clip = FileAudioClip::create(FileAudioSource::file(path), format, tempo, start);
  if (!clip) return fail(clip.error().context("FileAudioClip::new に失敗しました。"));
  // The clip was given `tempo` still optional; here an absent one becomes 1.0.
  return from_clip(std::move(*clip), tempo.value_or(1.0));
}

Result<std::shared_ptr<ClipAudioSource>> ClipAudioSource::from_file_on_memory(std::vector<std::uint8_t> bytes,
                                                                              std::optional<FileHint> hint,
                                                                              const AudioFormat& format,
                                                                              std::optional<double> tempo,
                                                                              std::optional<Duration> start) {
  // The bytes move into a shared const vector without being copied; an absent hint becomes one
  // with both fields unset.
  auto clip = FileAudioClip::create(FileAudioSource::on_memory(std::move(bytes), hint.value_or(FileHint{})), format,
                                    tempo, start);
  // Unlike in from_file, the clip's own error is not passed on: every cause gives this message.
  if (!clip) return fail("未対応のファイルイメージです。");
  return from_clip(std::move(*clip), tempo.value_or(1.0));
}

}  // namespace vxk::audio
