#pragma once
// What a file clip reads: a file on disk or a file image in memory. The sources over such files are made by
// ClipAudioSource::from_file and ClipAudioSource::from_file_on_memory (audio_source.hpp), defined with it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vxk/src/audio/audio_clip.hpp>

namespace vxk::audio {

/// A hint for the container probe of a file image: a file-name extension ("wav") and a media type.
struct FileHint {
  std::optional<std::string> extension;
  std::optional<std::string> mime_type;
};

/// A sound file on disk, or a whole file image held in memory (shared, never copied).
struct FileAudioSource {
  struct File {
    std::string path;
  };
  struct FileOnMemory {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    FileHint hint;
  };

  std::variant<File, FileOnMemory> data;

  static FileAudioSource file(std::string path) { return {File{std::move(path)}}; }
  static FileAudioSource on_memory(std::vector<std::uint8_t> bytes, FileHint hint = {}) {
    return {FileOnMemory{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), std::move(hint)}};
  }

  AudioClipKind kind() const noexcept {
    return std::holds_alternative<File>(data) ? AudioClipKind::File : AudioClipKind::FileOnMemory;
  }
};

}  // namespace vxk::audio
