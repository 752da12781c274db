/*
 * Loads three built-in pictures on activation and draws the one a random value picked, placed by
 * the owner's matrix. Selecting changes just an index and needs no picture, so it may come before
 * or after activation; until the first selection, index 1 is used. A picture that did not load
 * stays empty, which gives size (0, 0) and an empty draw.
 */
#include "character_entity.hpp"

#include <random>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages_common {
namespace {

// Each thread seeds its own generator on its first call, so callers on different threads share no
// state and need no lock.
std::uint32_t thread_random() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<std::uint32_t>(generator());
}

}  // namespace

std::vector<CharacterKind> CharacterKind::all_from(std::size_t start) {
  std::vector<CharacterKind> kinds;
  for (std::size_t k = start; k < 3; ++k) kinds.push_back({static_cast<std::uint8_t>(k)});
  return kinds;
}

// An empty function is replaced by thread_random, so select_random can call random_ without
// testing it.
CharacterEntity::CharacterEntity(std::function<std::uint32_t()> random)
    : random_(random ? std::move(random) : std::function<std::uint32_t()>(&thread_random)) {}

void CharacterEntity::select_random() {
  check();
  const auto kinds = CharacterKind::all_from(0);
  // A random value of 7 gives 7 % 3 = 1, hence kind 1.
  selected_ = kinds[random_() % kinds.size()];
}

// Any value above 1 maps to the last picture, so the index stays inside the array.
const std::optional<Texture2D>& CharacterEntity::selected_picture() const {
  if (selected_.value == 0) return pictures_[0];
  if (selected_.value == 1) return pictures_[1];
  return pictures_[2];
}

SizeF CharacterEntity::image_size() const {
  check();
  const auto& picture = selected_picture();
  return picture ? picture->size : SizeF{0.0f, 0.0f};
}

vxk::Result<void> CharacterEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    auto texture = Texture2D::from_file_bytes(*context.graphics_system, builtin(kPictures[i]));
    if (!texture) {
      vxk::log::error("zorvan_stages_common::character_entity", "Texture2D::from_file_bytes に失敗しました。{}",
                      texture.error());
      // A failed load is logged and costs one picture: the slot is emptied, dropping any earlier
      // image, and the loop goes on to the rest.
      pictures_[i].reset();
      continue;
    }
    pictures_[i] = std::move(*texture);
  }
  return {};
}

vxk::Result<void> CharacterEntity::deactivate(AppContext&) {
  check();
  for (auto& picture : pictures_) picture.reset();
  return {};
}

vxk::Result<void> CharacterEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                        const std::optional<Camera>& camera) {
  check();
  // Upgraded before the picture test, so an expired target panics even when there is nothing to
  // draw.
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto& picture = selected_picture();
  if (!picture) return {};
  // A copy carries this draw's matrix, so the stored pictures never change.
  Texture2D copy = picture->clone();
  copy.transform.value = transform;
  static_cast<void>(copy.draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void CharacterEntity::dispose() {
  check();
  for (auto& picture : pictures_) picture.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
