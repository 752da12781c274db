#pragma once
// Pictures whose file is named from outside the program (a chart's wallpaper, the player's icon): only a
// regular file is read (a FIFO or a device would block or never end), and only a file and a picture of
// bounded size (a huge or crafted image would exhaust memory). The file is read and decoded on a thread of its
// own, so that a slow disk or a lost network mount never holds up the frame or the entity's lock.
#include <filesystem>
#include <functional>
#include <optional>

#include <vxk/src/graphics/outside_picture_load.hpp>
#include <zorvan_stages/src/stage07_play/panel_form.hpp>

namespace zorvan_stages::stage07_play::panel_form {

class OutsidePicture {
 public:
  /// Starts loading the picture at `path`; what was shown goes. Nothing is shown for an empty path or a context
  /// without a graphics system, nor for a file refused by the picture cap of `vxk/core/outside_file.hpp` or the
  /// picture limits of `Texture2D` (both logged) or one that does not decode.
  void load(const AppContext& context, const std::filesystem::path& path);
  /// The same for the path `locate` finds on the loading thread.
  void load(const AppContext& context, std::function<std::filesystem::path()> locate);
  /// Takes the picture once it is decoded; the frame asks every time it draws. Never waits.
  void take(const AppContext& context);
  /// Shows nothing and forgets a load under way.
  void reset();

  bool loading() const noexcept { return load_.pending(); }
  std::optional<Texture2D>& texture() noexcept { return texture_; }
  const std::optional<Texture2D>& texture() const noexcept { return texture_; }

 private:
  vxk::graphics::OutsidePictureLoad load_;
  std::optional<Texture2D> texture_;
};

}  // namespace zorvan_stages::stage07_play::panel_form
