#pragma once
// The play screen's fixed geometry, shared by every play-screen entity: the lane area, the lane centres of the
// Drummers mode, the lane columns of the four Gamers layouts, the hit line, the draw order of each entity, and
// the placement of sprites given by their centre in screen pixels (origin top-left, y downwards) in the
// centred, y-up space of the texture draws.
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include <vxk/src/graphics/device.hpp>
#include <vxk/src/math/matrix.hpp>
#include <zorvan_core/src/play_kinds.hpp>
#include <zorvan_core/src/stored/config/config_types.hpp>

namespace zorvan_stages::stage07_play {

using vxk::graphics::RectF;
using vxk::graphics::SizeF;
using vxk::math::Matrix4x4;
using zorvan_core::判定種別;
using zorvan_core::表示チップ種別;
using zorvan_core::表示レーン種別;
using zorvan_core::stored::config::Gamersレーンレイアウト種別;

/// Every lane lies inside it: 778 pixels wide, the full screen height.
inline constexpr RectF LaneAreaRect{541.0f, 0.0f, 1319.0f, 1080.0f};
/// The lane area above the Gamers pads (y 938).
inline constexpr RectF UpperLaneAreaRect{541.0f, 0.0f, 1319.0f, 938.0f};
/// The centre y of a chip whose time is now.
inline constexpr float kHitLineY = 847.0f;

/// The nine display lanes, in value order (`Unknown` left out).
inline constexpr std::array<表示レーン種別, 9> kDisplayLanes = {
    表示レーン種別::LeftCymbal, 表示レーン種別::HiHat, 表示レーン種別::LeftFoot,
    表示レーン種別::Snare,      表示レーン種別::Bass,  表示レーン種別::Tom1,
    表示レーン種別::Tom2,       表示レーン種別::Tom3,  表示レーン種別::RightCymbal};
/// The ten values, `Unknown` first.
inline constexpr std::array<表示レーン種別, 10> kAllLanes = {
    表示レーン種別::Unknown, 表示レーン種別::LeftCymbal, 表示レーン種別::HiHat, 表示レーン種別::LeftFoot,
    表示レーン種別::Snare,   表示レーン種別::Bass,       表示レーン種別::Tom1,  表示レーン種別::Tom2,
    表示レーン種別::Tom3,    表示レーン種別::RightCymbal};
inline constexpr std::array<Gamersレーンレイアウト種別, 4> kGamersLayouts = {
    Gamersレーンレイアウト種別::TypeA, Gamersレーンレイアウト種別::TypeB, Gamersレーンレイアウト種別::TypeC,
    Gamersレーンレイアウト種別::TypeD};

/// The variant name of a lane ("LeftCymbal"), also its sprite name; an out-of-range value gives "Unknown".
std::string_view lane_name(表示レーン種別 lane);
/// The variant name of a display chip kind, also its sprite name.
std::string_view chip_name(表示チップ種別 kind);
/// The variant name of a judgement ("Perfect"), also its sprite name.
std::string_view judgement_name(判定種別 kind);

/// Drummers lanes: the centre x of each lane measured from the lane area's left edge (screen x = 541 + value).
/// Built once on first use; `Unknown` maps to 0.
const std::unordered_map<表示レーン種別, float>& LaneCenterXTable();

/// One Gamers lane column: left edge measured from the lane area's left edge, and width.
struct LaneColumn {
  float x = 0.0f;
  float width = 0.0f;
  friend bool operator==(const LaneColumn&, const LaneColumn&) = default;
};
using LaneColumns = std::unordered_map<表示レーン種別, LaneColumn>;
/// Gamers lanes: layout → lane → column; every layout maps `Unknown` to (0, 0). Built once on first use.
const std::unordered_map<Gamersレーンレイアウト種別, LaneColumns>& LaneAreaTable();

/// Screen centre x of a Drummers lane; a lane missing from the table stops the program with `message`.
float drummers_lane_center_x(表示レーン種別 lane, std::string_view message);
/// Screen column of a Gamers lane (left edge on screen, width); a layout or lane missing from the table stops
/// the program with `message`.
LaneColumn gamers_lane_column(Gamersレーンレイアウト種別 layout, 表示レーン種別 lane, std::string_view message);

/// The draw order of each child of the play stage, by its module, in registration order: the play stage
/// registers its children in this order (descending keys), and equal keys draw in it.
struct PlayScreenLayer {
  std::string_view module;
  double draw_order;
};
inline constexpr std::array<PlayScreenLayer, 36> kPlayScreenLayers = {{
    {"system_info_entity", 999.0},
    {"eye_catch_entity", 998.0},
    {"loading_spinner_entity", 500.0},
    {"fast_forward_entity", 500.0},
    {"stage_num_panel", 340.0},
    {"judge_entity", 330.0},
    {"chip_flash_entity", 320.0},
    {"foot_indicator_entity", 315.0},
    {"drumskit_and_hitbar_entity", 300.0},
    {"combo_entity", 160.0},
    {"phase_panel_entity", 140.0},
    {"clear_meter_panel_entity", 130.0},
    {"score_title_panel_entity", 125.0},
    {"fill_in_bar", 125.0},
    {"player_info", 125.0},
    {"excite_gauge_entity", 120.0},
    {"scroll_speed_entity", 110.0},
    {"play_duration_entity", 110.0},
    {"movie_window_entity", 105.0},
    {"achievement_entity", 105.0},
    {"judge_parameters_entity", 105.0},
    {"fast_slow_graph", 105.0},
    {"stage_frame_top_entity", 100.0},
    {"loop_section_entity", 99.0},
    {"drum_chip_entity", 75.0},
    {"drum_chip_gamers_entity", 75.0},
    {"drumskit_and_hitbar_gamers_entity", 65.0},
    {"lane_flash_entity", 60.0},
    {"lane_flash_gamers_entity", 60.0},
    {"part_beat_line_entity", 55.0},
    {"lane_frame_entity", 50.0},
    {"lane_frame_gamers_entity", 50.0},
    {"stage_frame_bottom_entity", 30.0},
    {"background_movie_entity", 15.0},
    {"score_specific_wallpaper_entity", 10.0},
    {"clear_entity", 0.0},
}};

/// Stops the program: a module name the table lacks is a programming error.
[[noreturn]] double unknown_play_screen_module(std::string_view module);
/// The draw order of a module of the table; an unknown name does not compile in a constant expression and
/// stops the program otherwise.
constexpr double draw_order_of(std::string_view module) {
  for (const auto& layer : kPlayScreenLayers) {
    if (layer.module == module) return layer.draw_order;
  }
  return unknown_play_screen_module(module);
}

/// The translation that puts a quad's centre on screen point (x, y) of a `target`-sized target.
inline Matrix4x4 screen_translation(float x, float y, SizeF target) {
  return Matrix4x4::translation(x - target.width * 0.5f, target.height * 0.5f - y, 0.0f);
}
/// A sprite centred at screen point (x, y) with scale (sx, sy): scale, then that translation.
Matrix4x4 sprite_at(float x, float y, float sx, float sy, SizeF target);
/// The same with a rotation of `radians` about the sprite's centre (counter-clockwise in the y-up space),
/// applied after the scale and before the translation.
Matrix4x4 sprite_rotated_at(float x, float y, float sx, float sy, float radians, SizeF target);
/// A whole picture of `size` whose top-left corner goes to screen point (x, y), scaled by (sx, sy).
Matrix4x4 picture_at_top_left(float x, float y, float sx, float sy, SizeF size, SizeF target);

}  // namespace zorvan_stages::stage07_play
