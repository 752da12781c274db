#pragma once
// CharacterEntity: three built-in character pictures, one of them selected at random, drawn with the world
// matrix its owner writes into `transform`.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

/// One of the three characters: 0, 1 or 2.
struct CharacterKind {
  std::uint8_t value = 0;
  /// The kinds 0, 1, 2 in order, beginning at `start` (3 or more: none).
  static std::vector<CharacterKind> all_from(std::size_t start);
  friend bool operator==(const CharacterKind&, const CharacterKind&) = default;
};

class CharacterEntity final : public Widget {
 public:
  static constexpr std::array<std::string_view, 3> kPictures = {"common/character_0.png", "common/character_1.png",
                                                                "common/character_2.png"};

  /// Draws its 32-bit values from `random` (default: the calling thread's generator).
  explicit CharacterEntity(std::function<std::uint32_t()> random = {});

  /// World matrix of the drawn picture in the quad space.
  Matrix4x4 transform = Matrix4x4::identity();

  /// Selects the kind at index n mod 3 of the next random value n.
  void select_random();
  CharacterKind selected_kind() const { return selected_; }
  /// The selected picture's pixel size; (0, 0) when it is absent.
  SizeF image_size() const;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  const std::optional<Texture2D>& selected_picture() const;

  std::array<std::optional<Texture2D>, 3> pictures_;
  std::function<std::uint32_t()> random_;
  CharacterKind selected_{1};
};

}  // namespace zorvan_stages_common
