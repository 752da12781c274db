/*
 * Holds the name lookups, the lane tables of both modes and the matrices that place sprites. The
 * tables store x relative to the lane area, and the two lane accessors add its left edge to give
 * screen x. The matrix functions take screen points with y downwards and convert them to the
 * centred, y-up draw space.
 */
#include "play_screen_layout.hpp"

#include <string>

#include <vxk/src/core/panic.hpp>

namespace zorvan_stages::stage07_play {

// The cast turns a negative value into a huge index, so the single comparison covers both ends of
// the range.
std::string_view lane_name(表示レーン種別 lane) {
  const auto i = static_cast<std::size_t>(lane);
  return i < zorvan_core::k表示レーン種別Names.size() ? zorvan_core::k表示レーン種別Names[i] : "Unknown";
}

std::string_view chip_name(表示チップ種別 kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < zorvan_core::k表示チップ種別Names.size() ? zorvan_core::k表示チップ種別Names[i] : "Unknown";
}

// An out-of-range value falls back to "Miss" here, not to "Unknown" as in the two lookups above.
std::string_view judgement_name(判定種別 kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < zorvan_core::k判定種別Names.size() ? zorvan_core::k判定種別Names[i] : "Miss";
}

// Not constexpr, which is what makes `draw_order_of` fail to compile for an unknown name in a
// constant expression.
double unknown_play_screen_module(std::string_view module) {
  vxk::panic("バグ: 描画順の表にないモジュールだぞ！: " + std::string(module));
}

const std::unordered_map<表示レーン種別, float>& LaneCenterXTable() {
  using L = 表示レーン種別;
  // HiHat and LeftFoot share one centre. Bass at 452 becomes screen x 541 + 452 = 993.
  static const std::unordered_map<L, float> table = {
      {L::Unknown, 0.0f}, {L::LeftCymbal, 45.0f}, {L::HiHat, 127.0f}, {L::LeftFoot, 127.0f}, {L::Snare, 255.0f},
      {L::Tom1, 369.0f},  {L::Bass, 452.0f},      {L::Tom2, 532.0f},  {L::Tom3, 644.0f},     {L::RightCymbal, 749.0f},
  };
  return table;
}

const std::unordered_map<Gamersレーンレイアウト種別, LaneColumns>& LaneAreaTable() {
  using L = 表示レーン種別;
  using T = Gamersレーンレイアウト種別;
  static const std::unordered_map<T, LaneColumns> table = [] {
    // Columns every layout shares; the four layouts differ in LeftFoot, Snare, Bass and Tom1 only.
    const auto layout = [](LaneColumn left_foot, LaneColumn snare, LaneColumn bass, LaneColumn tom1) {
      return LaneColumns{
          {L::Unknown, {0, 0}},  {L::LeftCymbal, {3, 98}},
          {L::HiHat, {109, 71}}, {L::LeftFoot, left_foot},
          {L::Snare, snare},     {L::Bass, bass},
          {L::Tom1, tom1},       {L::Tom2, {522, 72}},
          {L::Tom3, {597, 72}},  {L::RightCymbal, {677, 98}},
      };
    };
    // Arguments follow the lambda's parameter order, not the order on screen: TypeA passes Tom1
    // last although its left edge 346 lies before Bass at 427. Moving a column means checking its
    // neighbours: TypeA's LeftFoot ends at 183 + 74 = 257, just before Snare at 260.
    return std::unordered_map<T, LaneColumns>{
        {T::TypeA, layout({183, 74}, {260, 83}, {427, 92}, {346, 72})},
        {T::TypeB, layout({269, 74}, {183, 83}, {352, 92}, {447, 72})},
        {T::TypeC, layout({183, 74}, {260, 83}, {352, 92}, {447, 72})},
        {T::TypeD, layout({344, 74}, {183, 83}, {427, 92}, {269, 72})},
    };
  }();
  return table;
}

// `Unknown` is in the table with 0, so it yields the lane area's left edge, 541, and does not stop
// the program.
float drummers_lane_center_x(表示レーン種別 lane, std::string_view message) {
  const auto& table = LaneCenterXTable();
  const auto it = table.find(lane);
  if (it == table.end()) vxk::panic(message);
  return LaneAreaRect.left + it->second;
}

// Only the left edge is shifted: Snare in TypeA gives x 541 + 260 = 801 with width 83 unchanged.
LaneColumn gamers_lane_column(Gamersレーンレイアウト種別 layout, 表示レーン種別 lane, std::string_view message) {
  const auto& table = LaneAreaTable();
  const auto columns = table.find(layout);
  if (columns == table.end()) vxk::panic(message);
  const auto column = columns->second.find(lane);
  if (column == columns->second.end()) vxk::panic(message);
  return {LaneAreaRect.left + column->second.x, column->second.width};
}

// Row 3 holds the translation, written directly so that the scale does not touch it. On a 1920 by
// 1080 target the point (1000, 500) becomes (40, 40).
Matrix4x4 sprite_at(float x, float y, float sx, float sy, SizeF target) {
  Matrix4x4 m = Matrix4x4::scaling(sx, sy, 1.0f);
  m.at(3, 0) = x - target.width * 0.5f;
  m.at(3, 1) = target.height * 0.5f - y;
  return m;
}

// Factors apply from left to right. Translating before rotating would swing the sprite around the
// target's centre.
Matrix4x4 sprite_rotated_at(float x, float y, float sx, float sy, float radians, SizeF target) {
  return Matrix4x4::scaling(sx, sy, 1.0f) * Matrix4x4::rotation_z(radians) * screen_translation(x, y, target);
}

// Half the scaled size leads from corner to centre: width 100 at scale 2 and x 50 gives centre x
// 150.
Matrix4x4 picture_at_top_left(float x, float y, float sx, float sy, SizeF size, SizeF target) {
  return sprite_at(x + size.width * sx * 0.5f, y + size.height * sy * 0.5f, sx, sy, target);
}

}  // namespace zorvan_stages::stage07_play
