#pragma once
// SongStartEyeCatch: transition kind 7, the burst between song selection and loading. Closing, panels slide in
// from the four corners, bars close in from the top and bottom, an orange belt slams into the middle and the
// letters "GO!" land on it; opening, the lines fly out, two stripes race across, a ring collapses and bursts,
// a beaded ring turns, three stars flash, a yellow star turns and grows, and everything fades out.
//
// Everything is drawn from one built-in atlas (two batches of quads) and five shapes filled on the GPU between
// the batches. Each start builds a new set of storyboards (`song_start::SongStartSet`); a phase
// ends when the set's storyboards have played out. A finished run stays drawn at its last values, so a
// finished closing keeps the screen covered until the opening starts.
//
// Nothing here stops the program on a missing asset: without the atlas picture or its rectangle map a start
// draws nothing and its phase ends at the next update; a sprite the map lacks is left out of the drawing. A
// start whose storyboards cannot be built or scheduled draws nothing and ends its phase at the next update too.
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/graphics/rectangle_map.hpp>
#include <vxk/src/graphics/shape_painter.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <zorvan_core/src/eye_catch/eye_catch.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_pictures.hpp>
#include <zorvan_core/src/eye_catch/song_start_set.hpp>

namespace zorvan_core::eye_catch {

class SongStartEyeCatch final : public EyeCatchBase {
 public:
  /// The built-in atlas and its rectangle map.
  static constexpr std::string_view kAtlasName = "transition/kind7_atlas.png";
  static constexpr std::string_view kMapName = "transition/kind7_atlas.yaml";

  SongStartEyeCatch() = default;

  /// Makes the kind idle and loads the atlas's map; the atlas itself (sampled with the scaled-image sampler) is
  /// made at the first start (from the decode ahead the program starts once its first screens are up).
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  /// Makes the kind idle and lets go of the atlas, the map and the last run.
  vxk::Result<void> deactivate(AppContext& context) override;
  /// Ends a closing or an opening once its storyboards have played out (at once when there is nothing to wait
  /// for).
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;
  vxk::Result<void> start_close(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> start_open(AppContext& context, RenderTargetWeak render_target) override;

  /// Starts decoding the atlas on a thread of its own, for the start `prepare` makes ready (while the player
  /// heads for song selection), unless its texture is made already.
  void prefetch();
  /// Makes the closing's first frame cost what the later ones do: once the decode ahead is done (never waiting
  /// for it; started here when there is none), makes the atlas's texture, puts it on the GPU and has the renderer
  /// build its code for the atlas's draws, by drawing it into a small target of the back buffer's kind. Once per
  /// activation; call it while a song may be chosen. Whether it is ready.
  bool prepare(AppContext& context);

  /// What `activate` and the first start load: the atlas picture and its rectangle map, either of which may be absent.
  /// Names the map lacks are logged.
  void load_atlas(std::optional<vxk::graphics::Texture2D> texture, std::optional<vxk::graphics::RectangleMap> map);

  const std::optional<song_start::SongStartSet>& set() const noexcept { return set_; }
  bool has_atlas() const noexcept { return atlas_.has_texture(); }
  const std::optional<vxk::graphics::RectangleMap>& rectangles() const noexcept { return rectangles_; }

  /// The quads of the first batch (bars, bottom panels turned by 180°, top panels, belt, stripes) and of the
  /// second (yellow star, letters) for a target of `target` size, from the variables' current values.
  static std::vector<vxk::graphics::TextureDrawParam> first_batch(const song_start::SongStartSet& set,
                                                                  vxk::graphics::SizeF target);
  static std::vector<vxk::graphics::TextureDrawParam> second_batch(const song_start::SongStartSet& set,
                                                                   vxk::graphics::SizeF target);

 private:
  vxk::Result<void> start(AppContext& context, const RenderTargetWeak& render_target, bool closing);
  /// Makes the atlas's texture from the background decode, once after each activation with a graphics system.
  void take_atlas(AppContext& context);

  StartPicture atlas_{kAtlasName};
  /// The atlas is on the GPU and the renderer has drawn it once since the activation.
  bool prepared_ = false;
  /// `prepare` asked for the decode ahead (once per activation).
  bool prefetch_asked_ = false;
  std::optional<vxk::graphics::RectangleMap> rectangles_;
  std::optional<song_start::SongStartSet> set_;
  /// Fills the shapes (made with the graphics system at activation).
  std::unique_ptr<vxk::graphics::ShapePainter> painter_;
};

}  // namespace zorvan_core::eye_catch
