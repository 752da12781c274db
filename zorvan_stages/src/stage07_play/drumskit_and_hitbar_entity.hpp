#pragma once
// DrumskitAndHitbarEntity: in the Drummers play mode, a drum kit along the bottom of the screen, put together
// from parts cut out of one picture, and the hit bar across the lanes at the hit line. A hit shakes the parts
// of its drum or cymbal for 300 ms; the hi-hat's top cymbal follows the pedal.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>

namespace zorvan_stages::stage07_play {

/// The kit's parts; the variant names are the keys of the layout text.
enum class パーツ : std::uint8_t {
  LeftCymbalStand = 0,
  LeftCymbal = 1,
  LeftCymbalTop = 2,
  RightCymbalStand = 3,
  RightCymbal = 4,
  RightCymbalTop = 5,
  HiHatBottom = 6,
  HiHatTop = 7,
  Bass = 8,
  Snare = 9,
  HighTom = 10,
  LowTom = 11,
  FloorTom = 12,
  Bar = 13,
};
inline constexpr std::array<std::string_view, 14> kパーツNames = {"LeftCymbalStand",
                                                                  "LeftCymbal",
                                                                  "LeftCymbalTop",
                                                                  "RightCymbalStand",
                                                                  "RightCymbal",
                                                                  "RightCymbalTop",
                                                                  "HiHatBottom",
                                                                  "HiHatTop",
                                                                  "Bass",
                                                                  "Snare",
                                                                  "HighTom",
                                                                  "LowTom",
                                                                  "FloorTom",
                                                                  "Bar"};

struct PartCenter {
  float x = 0.0f;
  float y = 0.0f;
};

/// The part rectangles and centres read from a layout text.
struct DrumKitLayout {
  std::unordered_map<パーツ, RectF> rects;
  std::unordered_map<パーツ, PartCenter> centers;
};
/// Reads a layout text (keys `RectangleMap` and `CenterPosition`). Text that is not YAML, or has no document,
/// is an error; a malformed entry stops the program.
vxk::Result<DrumKitLayout> read_drum_kit_layout(std::string_view text);

class DrumskitAndHitbarEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kEventName = "drumskit_and_hitbar";
  static constexpr std::string_view kImage = "play/drumkit.png";
  static constexpr std::string_view kLayout = "play/drumkit_layout.yaml";
  static constexpr std::array<パーツ, 14> kPartDrawOrder = {
      パーツ::Bar,         パーツ::Bass,           パーツ::LowTom,
      パーツ::HighTom,     パーツ::FloorTom,       パーツ::Snare,
      パーツ::HiHatBottom, パーツ::HiHatTop,       パーツ::RightCymbalStand,
      パーツ::RightCymbal, パーツ::RightCymbalTop, パーツ::LeftCymbalStand,
      パーツ::LeftCymbal,  パーツ::LeftCymbalTop};

  DrumskitAndHitbarEntity();

  /// The play stage writes `ShowTargetLine` and `ShowFrame` into them at each activation.
  vxk::RwLockEx<bool> show_hitbar{true};
  vxk::RwLockEx<bool> show_drumkit{true};
  /// 1.0 fully open, 0.0 closed.
  vxk::RwLockEx<float> hihat_openness{1.0f};

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// Shakes the parts of a lane's drum or cymbal for 300 ms from now; `Unknown` does nothing.
  void vibrate(表示レーン種別 lane);
  /// The hi-hat pedal's control value: 0 open … 80 and above closed.
  void set_hihat_openness(std::uint8_t value);

  /// The entries of one frame.
  std::vector<TextureDrawParam> layout(SizeF target) const;
  /// A part's vertical displacement as of the last update (0 when it has none).
  float offset_of(パーツ part) const;

 private:
  std::optional<Texture2D> image_;
  std::unordered_map<パーツ, RectF> part_rects_;
  std::unordered_map<パーツ, PartCenter> part_centers_;
  std::unordered_map<パーツ, float> part_offsets_;
  vxk::RwLockEx<std::unordered_map<表示レーン種別, Counter>> vibration_parameters_;
};

/// The pedal position (0.0 up … 1.0 down) as the control value the kit takes: × 80, clamped to 0 … 255 and
/// truncated.
std::uint8_t hihat_control_value(double pedal_position);

}  // namespace zorvan_stages::stage07_play
