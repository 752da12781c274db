/*
 * Places the parts of the drum kit and the hit bar, and moves the parts when their lanes are hit.
 * `activate` reads each part's rectangle and centre from the layout text and registers a stopped
 * counter per lane. `vibrate` restarts a lane's counter and `set_hihat_openness` stores the pedal
 * state; `update` turns both into vertical offsets, which `layout` adds to the centres. A hit
 * therefore becomes visible with the first `update` after it.
 */
#include "stage07_play/drumskit_and_hitbar_entity.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <vxk/src/core/panic.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

namespace {

using L = 表示レーン種別;
// Used as the sine's `omega` over a progress of 0 to 1, 10π makes 5 full swings, 15π makes 7.5 and
// 20π makes 10. `kHalfPi` takes the cosine from 1 down to 0 over the same span.
constexpr float kHalfPi = 1.5707964f;
constexpr float k10Pi = 31.415928f;
constexpr float k15Pi = 47.12389f;
constexpr float k20Pi = 62.831856f;

// The array index becomes the enumerator, so `kパーツNames` must keep the order of the enum's values:
// "Snare" is found at index 9, the value of `パーツ::Snare`. The match is exact, including case.
std::optional<パーツ> part_named(std::string_view name) {
  for (std::size_t i = 0; i < kパーツNames.size(); ++i) {
    if (kパーツNames[i] == name) return static_cast<パーツ>(i);
  }
  return std::nullopt;
}

/// A number of the layout: an integer as it is, a real parsed from its text.
std::optional<float> number_of(const YAML::Node& node) {
  if (!node.IsScalar()) return std::nullopt;
  const std::string& text = node.Scalar();
  const char* end = text.data() + text.size();
  long long integer = 0;
  // The whole text has to be consumed. "12.5" stops at the dot here and is parsed as a real below,
  // while "12px" fails both ways.
  if (auto [p, ec] = std::from_chars(text.data(), end, integer); ec == std::errc() && p == end) {
    return static_cast<float>(integer);
  }
  double real = 0.0;
  if (auto [p, ec] = std::from_chars(text.data(), end, real); ec == std::errc() && p == end) {
    return static_cast<float>(real);
  }
  return std::nullopt;
}

/// Reads one section (`RectangleMap` or `CenterPosition`): a missing key or a value that is no mapping reads
/// nothing; a malformed entry stops the program.
template <class Store>
void read_section(const YAML::Node& document, std::string_view key, std::size_t count,
                  const std::array<std::string_view, 4>& axis, Store&& store) {
  const YAML::Node section = document[std::string(key)];
  if (!section || !section.IsMap()) return;
  const std::string k(key);
  for (const auto& entry : section) {
    if (!entry.first.IsScalar()) vxk::panic("バグ: " + k + " のキーが文字列じゃないぞ！");
    const auto part = part_named(entry.first.Scalar());
    if (!part) vxk::panic("バグ: キーがパーツ列挙子名じゃないぞ！");
    if (!entry.second.IsSequence()) vxk::panic("バグ: " + k + " の値の取得に失敗したぞ！");
    // The length must match exactly, so surplus values stop the program just as missing ones do.
    if (entry.second.size() != count) {
      vxk::panic("バグ: " + k + " の値が " + std::to_string(count) + " つじゃないぞ！");
    }
    // With a `count` of 2 the last two slots stay 0.
    std::array<float, 4> values{};
    for (std::size_t i = 0; i < count; ++i) {
      const auto v = number_of(entry.second[i]);
      if (!v) vxk::panic("バグ: " + k + " の " + std::string(axis[i]) + " 値が不正だぞ！");
      values[i] = *v;
    }
    store(*part, values);
  }
}

}  // namespace

vxk::Result<DrumKitLayout> read_drum_kit_layout(std::string_view text) {
  std::vector<YAML::Node> documents;
  try {
    documents = YAML::LoadAll(std::string(text));
  } catch (const YAML::Exception& e) {
    return vxk::fail(vxk::Error(e.what()).context("YAMLテキストの読み込みに失敗しました。"));
  }
  if (documents.empty()) return vxk::fail("YAMLが空です。");
  DrumKitLayout layout;
  // Further documents in the text are ignored.
  read_section(documents.front(), "RectangleMap", 4, {"X", "Y", "Width", "Height"},
               [&](パーツ part, const std::array<float, 4>& v) {
                 // Converts a size into edges: X 10, Y 20, Width 30, Height 40 becomes left 10,
                 // top 20, right 40, bottom 60.
                 layout.rects[part] = RectF{v[0], v[1], v[0] + v[2], v[1] + v[3]};
               });
  read_section(documents.front(), "CenterPosition", 2, {"X", "Y", "", ""},
               [&](パーツ part, const std::array<float, 4>& v) {
                 layout.centers[part] = PartCenter{v[0], v[1]};
               });
  return layout;
}

std::uint8_t hihat_control_value(double pedal_position) {
  const double v = pedal_position * 80.0;
  // Written as a negated comparison so that NaN also gives 0 and never reaches the cast. A
  // position of 0.5 gives 40, and 4.0 gives 320, which is cut to 255 to fit the type.
  if (!(v > 0.0)) return 0;
  return static_cast<std::uint8_t>(std::min(v, 255.0));
}

DrumskitAndHitbarEntity::DrumskitAndHitbarEntity() = default;

vxk::Result<void> DrumskitAndHitbarEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  *hihat_openness.write() = 1.0f;
  image_ = load_picture(context, kImage);
  // Emptied before the read, so that a layout error leaves no parts from an earlier activation.
  part_rects_.clear();
  part_centers_.clear();
  const auto bytes = zorvan_stages_common::builtin(kLayout);
  auto layout = read_drum_kit_layout(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!layout) return std::unexpected(layout.error());
  part_rects_ = std::move(layout->rects);
  part_centers_ = std::move(layout->centers);
  part_offsets_.clear();
  // `layout` skips a part that has no offset entry. `update` never writes one for `Bar`, so
  // without this loop the hit bar would not be drawn.
  for (std::size_t i = 0; i < kパーツNames.size(); ++i) part_offsets_[static_cast<パーツ>(i)] = 0.0f;
  auto counters = vibration_parameters_.write();
  counters->clear();
  // `update` stops the program when a lane it looks up has no counter, so the lanes are registered
  // before any hit.
  for (const L lane : kAllLanes) counters->insert_or_assign(lane, stopped_counter());
  return {};
}

vxk::Result<void> DrumskitAndHitbarEntity::deactivate(AppContext&) {
  check();
  image_.reset();
  part_rects_.clear();
  part_centers_.clear();
  part_offsets_.clear();
  return {};
}

void DrumskitAndHitbarEntity::vibrate(表示レーン種別 lane) {
  check();
  if (lane == L::Unknown) return;
  // Replaces a counter still running, so a repeated hit starts again at full amplitude instead of
  // adding to the old shake.
  vibration_parameters_.write()->insert_or_assign(lane, new_counter(0, 100, 3));
}

// Reverses the scale: 0 stores 1.0, 40 stores 0.5, and 80 stores 0.0. Capping at 80 keeps larger
// values from going negative.
void DrumskitAndHitbarEntity::set_hihat_openness(std::uint8_t value) {
  check();
  *hihat_openness.write() = 1.0f - static_cast<float>(std::min<std::uint8_t>(value, 80)) / 80.0f;
}

// Recomputes the offsets from the counters and the openness, without building on the previous
// frame's values.
vxk::Result<void> DrumskitAndHitbarEntity::update(AppContext&, RenderTargetWeak) {
  check();
  // Reading a counter brings it up to date, so the map is taken for writing.
  auto counters = vibration_parameters_.write();
  const auto counter = [&](L lane, std::string_view message) -> Counter& {
    const auto it = counters->find(lane);
    if (it == counters->end()) vxk::panic(message);
    return it->second;
  };
  // A decaying oscillation: amplitude a, ω radians over the 300 ms.
  const auto displacement = [](Counter& c, float a, float omega) {
    if (!c.is_counting()) return 0.0f;
    const float p = c.progress();
    // With `a` 2 and `omega` 10π, progress 0.05 gives about 1.99 and 0.55 about -1.30. The cosine
    // brings the swing to 0 at the end, so the part settles without a jump.
    return a * std::cos(p * kHalfPi) * std::sin(p * omega);
  };
  const float bass = displacement(counter(L::Bass, "バグ: Bass の振動パラメータが未登録だぞ！"), 2.0f, k10Pi);
  part_offsets_[パーツ::Bass] = bass;
  // Both toms carry the bass drum's displacement on top of their own, so a bass hit moves them
  // too: 1.5 from the bass and -0.5 from the tom make 1.0. The floor tom and the snare move alone.
  part_offsets_[パーツ::LowTom] =
      displacement(counter(L::Tom2, "バグ: Tom2 の振動パラメータが未登録だぞ！"), 2.0f, k15Pi) + bass;
  part_offsets_[パーツ::HighTom] =
      bass + displacement(counter(L::Tom1, "バグ: Tom1 の振動パラメータが未登録だぞ！"), 2.0f, k15Pi);
  part_offsets_[パーツ::FloorTom] =
      displacement(counter(L::Tom3, "バグ: Tom3 の振動パラメータが未登録だぞ！"), 2.0f, k10Pi);
  part_offsets_[パーツ::Snare] =
      displacement(counter(L::Snare, "バグ: Snare の振動パラメータが未登録だぞ！"), 4.0f, k10Pi);
  {
    Counter& hihat = counter(L::HiHat, "バグ: HiHat の振動パラメータが未登録だぞ！");
    const float openness = *hihat_openness.read();
    float h = 0.0f;
    if (hihat.is_counting()) {
      const float p = hihat.progress();
      // A nearly closed hi-hat rattles at a constant small amplitude.
      const float a = openness < 0.2f ? 1.0f : 2.0f * std::cos(p * kHalfPi);
      h = a * std::sin(p * k20Pi);
    }
    part_offsets_[パーツ::HiHatBottom] = 0.0f;
    // The pedal's part applies even when nothing shakes: fully open raises the top cymbal by 20
    // pixels, half open by 10, and closed leaves it at its centre.
    part_offsets_[パーツ::HiHatTop] = h - 20.0f * openness;
  }
  const float right =
      displacement(counter(L::RightCymbal, "バグ: RightCymbal の振動パラメータが未登録だぞ！"), 2.0f, k20Pi);
  part_offsets_[パーツ::RightCymbalStand] = 0.0f;
  // The cymbal and its top share one value so that they move as one piece, while the stand stays
  // still.
  part_offsets_[パーツ::RightCymbal] = right;
  part_offsets_[パーツ::RightCymbalTop] = right;
  const float left =
      displacement(counter(L::LeftCymbal, "バグ: LeftCymbal の振動パラメータが未登録だぞ！"), 2.0f, k20Pi);
  part_offsets_[パーツ::LeftCymbalStand] = 0.0f;
  part_offsets_[パーツ::LeftCymbal] = left;
  part_offsets_[パーツ::LeftCymbalTop] = left;
  return {};
}

float DrumskitAndHitbarEntity::offset_of(パーツ part) const {
  const auto it = part_offsets_.find(part);
  return it == part_offsets_.end() ? 0.0f : it->second;
}

std::vector<TextureDrawParam> DrumskitAndHitbarEntity::layout(SizeF target) const {
  std::vector<TextureDrawParam> out;
  for (const パーツ part : kPartDrawOrder) {
    // The bar and the kit are switched separately, so either can be shown without the other.
    const bool shown = part == パーツ::Bar ? *show_hitbar.read() : *show_drumkit.read();
    if (!shown) continue;
    const auto center = part_centers_.find(part);
    const auto rect = part_rects_.find(part);
    const auto offset = part_offsets_.find(part);
    // A part for which the layout text gives no centre or no rectangle is left out, not treated as
    // an error.
    if (center == part_centers_.end() || rect == part_rects_.end() || offset == part_offsets_.end()) continue;
    out.push_back(
        {screen_translation(center->second.x, center->second.y + offset->second, target), std::nullopt, rect->second});
  }
  return out;
}

vxk::Result<void> DrumskitAndHitbarEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                                const std::optional<Camera>& camera) {
  check();
  const DrawEvent event(kEventName);
  const auto target = upgrade_target(render_target);
  // Without a picture, as after `deactivate`, nothing is drawn and the call still succeeds.
  if (image_) draw_entries(context, *image_, layout(target->size), *target, camera);
  return {};
}

void DrumskitAndHitbarEntity::dispose() {
  check();
  image_.reset();
  part_rects_.clear();
  part_centers_.clear();
  part_offsets_.clear();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
