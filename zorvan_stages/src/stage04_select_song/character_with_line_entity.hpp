#pragma once
// CharacterWithLineEntity: the randomly chosen character in the top-left corner, each in its own pose, with a
// speech bubble telling how to open the quick configuration.
#include <array>
#include <memory>

#include <zorvan_stages/src/stage04_select_song/select_song_common.hpp>
#include <zorvan_stages_common/src/character_entity.hpp>

namespace zorvan_stages::select_song {

class CharacterWithLineEntity final : public Widget {
 public:
  explicit CharacterWithLineEntity(std::shared_ptr<EntityCell<CharacterEntity>> character)
      : character_(std::move(character)) {}

  void select_random_character();

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The character's world matrix for its kind and picture size: scale, rotation about the box centre, place.
  static Matrix4x4 pose(std::uint8_t kind, SizeF image, SizeF target);

  const std::shared_ptr<EntityCell<CharacterEntity>>& character() const { return character_; }

 private:
  std::array<std::optional<Texture2D>, 3> line_textures_;
  std::shared_ptr<EntityCell<CharacterEntity>> character_;
};

}  // namespace zorvan_stages::select_song
