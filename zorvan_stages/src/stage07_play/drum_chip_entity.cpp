/*
 * Builds the sprite entries for one frame of Drummers chips. `draw` gives the sheet drawing a
 * callback that calls `layout` with the timer's elapsed time, the current configuration and the
 * target size. `layout` walks the visible chips and turns each into at most two entries, using the
 * lane and sprite that the configuration assigns to the chip's kind. `activate` has to come first,
 * because it loads the sprite list that `layout` needs and starts the counter that animates the
 * long bars.
 */
#include "stage07_play/drum_chip_entity.hpp"

#include <algorithm>

#include "stage07_play/chip_walk.hpp"

namespace zorvan_stages::stage07_play {

using zscformat::score::ChipKind;

// A negative kind is turned away before the cast, which would otherwise make -1 into 4294967295.
// The result refers to the looked-up entry itself, not to a copy.
const zorvan_core::stored::config::InputDisplayAttribute& display_attribute_of(
    const zorvan_core::stored::config::ConfigBody& config, std::int32_t chip_kind) {
  const auto* attribute =
      chip_kind < 0 ? nullptr : config.input_display_attribute_of(static_cast<std::uint32_t>(chip_kind));
  if (attribute == nullptr) vxk::panic("no entry found for key");
  return *attribute;
}

DrumChipEntity::DrumChipEntity() : animation_(Counter::new_stopped()) {}

vxk::Result<void> DrumChipEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  load_sheet(context, kImage, kSprites);
  // The end value 48 is tied to the 49 frames cut in `layout`: the last one ends 15 * 48 + 18 =
  // 738 pixels below the sprite's top.
  animation_ = new_counter(0, 48, 10);
  return {};
}

vxk::Result<void> DrumChipEntity::deactivate(AppContext&) {
  check();
  release_sheet();
  return {};
}

vxk::Result<void> DrumChipEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                       const std::optional<Camera>& camera) {
  return draw_sheet(context, render_target, camera, kEventName, [&](SizeF size) {
    return layout(context, context.current_timer()->elapsed(), *context.config->read(), size);
  });
}

void DrumChipEntity::dispose() { dispose_sheet(); }

std::vector<TextureDrawParam> DrumChipEntity::layout(AppContext& context, double now, const Config& config,
                                                     SizeF target) {
  std::vector<TextureDrawParam> out;
  if (!sprites_) return out;
  const RectangleMap& sprites = *sprites_;
  // Read once per call, so the long bars of one picture show the same frame.
  const float frame = static_cast<float>(animation_.loop_value());
  using L = 表示レーン種別;
  using K = 表示チップ種別;
  walk_visible_chips(context, now, config, [&](const Chip& chip, ChipPlayState& state, const ChipScrollInfo& info) {
    // Bit 0 of `display` alone decides whether the chip is drawn.
    if ((state.display & 1) == 0) return;
    const float e = chip_shrink(info.offset_y);
    const float y = static_cast<float>(info.offset_y) + kHitLineY;
    float sx = 1.0f;
    float sy = 1.0f;
    // Volume 7 gives full size. Volume 4 gives 0.57, so `sx` is held at 0.6 while `sy` stays 0.57;
    // volume 1 gives 0.6 and 0.3. `sy` flattens the long bars and `sx` scales the hi-hat opening
    // mark; the other sprites ignore volume.
    if (size_by_volume) {
      const float v = static_cast<float>(chip.volume) / 7.0f;
      sx = std::clamp(v, 0.6f, 1.0f);
      sy = std::clamp(v, 0.3f, 1.0f);
    }
    using enum ChipKind;
    const auto& attribute = display_attribute_of(config, static_cast<std::int32_t>(chip.kind));
    // The range test relies on the declaration order of `ChipKind`. A kind inside the range but
    // without a case below draws nothing.
    if (attribute.display_lane == L::Unknown || attribute.display_chip == K::Unknown || chip.kind < LeftCrash ||
        chip.kind > LeftBass) {
      return;
    }
    // An `e` of 0 gives scale 1.2, 0.5 gives 0.6, and 1 shrinks the chip to nothing.
    const float f = (1.0f - e) * kChipSizeFactor;
    const auto lane_x = [](L lane) { return drummers_lane_center_x(lane, "no entry found for key"); };
    const float x = lane_x(attribute.display_lane);
    const auto single = [&](std::string_view name, float at_x, float scale) {
      out.push_back({sprite_at(at_x, y, scale, scale, target), std::nullopt, sprites.get(name)});
    };
    // One frame of a long bar: 49 frames 18 pixels high, each starting 15 pixels below the one before.
    const auto strip = [&](K shown) {
      const RectF& r = sprites.get(chip_name(shown));
      // Frame 3 covers the rows from 45 to 63 below the sprite's top. The sprite's own bottom edge
      // is not used.
      const RectF source{r.left, r.top + 15.0f * frame, r.right, r.top + 15.0f * frame + 18.0f};
      // The lane shown, not the chip's kind, decides the extra height. At volume 4 and `e` 0 the
      // height scale is about 0.69, or 0.82 in the bass lane.
      const float height = sy * f * (attribute.display_lane == L::Bass ? 1.2f : 1.0f);
      out.push_back({sprite_at(x, y, f, height, target), std::nullopt, source});
    };
    switch (chip.kind) {
      case LeftCrash:
      case Ride:
      case Ride_Cup:
      case China:
      case Splash:
      case HiHat_Foot:
      case Snare_OpenRim:
      case Snare_ClosedRim:
      case Snare_Ghost:
      case Tom1_Rim:
      case Tom2_Rim:
      case Tom3_Rim:
      case RightCrash:
      case LeftCymbal_Mute:
      case RightCymbal_Mute: single(chip_name(attribute.display_chip), x, f); break;
      case HiHat_Close:
      case Snare:
      case Tom1:
      case Tom2:
      case Tom3: strip(attribute.display_chip); break;
      case HiHat_Open:
      case HiHat_HalfOpen:
        // An open or half-open hi-hat: the hi-hat bar with the opening mark on the foot lane's centre.
        strip(K::HiHat);
        single(chip_name(attribute.display_chip), lane_x(L::LeftFoot), sx * f);
        break;
      case Bass:
        strip(attribute.display_chip);
        // The marks sit 20 pixels to either side of the lane's centre, so left and right bass
        // chips shown in one lane can still be told apart.
        if (config.ShowBassMarker) single("RightBassMark", x + 20.0f, f);
        break;
      case LeftBass:
        strip(attribute.display_chip);
        if (config.ShowBassMarker) single("LeftBassMark", x - 20.0f, f);
        break;
      default: break;
    }
  });
  return out;
}

}  // namespace zorvan_stages::stage07_play
