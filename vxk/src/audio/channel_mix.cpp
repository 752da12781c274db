/*
 * Finds the coefficients that turn a sound's channel layout into the device's by looking up a
 * fixed table. A layout pair is first reduced to a key of two channel counts and two side-speaker
 * flags, and the key must then match an entry exactly. The table is filled by two helpers, one for
 * matrices that are mostly zero and one for matrices written out row by row; both store the same
 * output-major layout. A pair without an entry is an error, and no matrix is worked out for it.
 */
#include "audio/channel_mix.hpp"

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "audio/audio_format.hpp"

namespace vxk::audio {

namespace {

// One table row: the matrix holds sound channels × device channels values in the order
// channel_mix_matrix hands out.
struct Entry {
  ChannelMixKey key;
  std::vector<float> matrix;
};

// Builds a sound → device matrix from (device channel, sound channel, coefficient) triples.
Entry sparse(std::uint16_t in, std::uint16_t out, bool in_side, bool out_side,
             std::initializer_list<std::tuple<int, int, float>> cells) {
  Entry e{{in, out, in_side, out_side}, std::vector<float>(static_cast<std::size_t>(in) * out, 0.0f)};
  // Cells not listed stay 0, so that device channel is silent for that input. With 2 inputs, the
  // cell {2, 0, 0.5} lands at index 2 × 2 + 0 = 4.
  for (auto [o, i, v] : cells) e.matrix[static_cast<std::size_t>(o) * in + static_cast<std::size_t>(i)] = v;
  return e;
}

// Builds a matrix from its rows, one per device channel, in sound-channel order.
Entry dense(std::uint16_t in, std::uint16_t out, bool in_side, bool out_side,
            std::initializer_list<std::initializer_list<float>> rows) {
  Entry e{{in, out, in_side, out_side}, {}};
  e.matrix.reserve(static_cast<std::size_t>(in) * out);
  // Rows are appended without padding, so there must be `out` rows of exactly `in` values; a
  // shorter row would shift every coefficient after it.
  for (const auto& row : rows) e.matrix.insert(e.matrix.end(), row.begin(), row.end());
  return e;
}

std::vector<Entry> build_table() {
  std::vector<Entry> t;
  // Mono up-mixes.
  t.push_back(sparse(1, 2, false, false, {{0, 0, 1.0f}, {1, 0, 1.0f}}));
  t.push_back(sparse(1, 4, false, false, {{0, 0, 0.5f}, {1, 0, 0.5f}, {2, 0, 0.5f}, {3, 0, 0.5f}}));
  t.push_back(sparse(1, 6, false, false, {{0, 0, 1.0f}, {1, 0, 1.0f}}));
  // The key is compared exactly, flags included, so a 6-channel device with side speakers needs
  // its own entry even where the coefficients are the same.
  t.push_back(sparse(1, 6, false, true, {{0, 0, 1.0f}, {1, 0, 1.0f}}));
  t.push_back(sparse(1, 8, false, false, {{0, 0, 1.0f}, {1, 0, 1.0f}}));
  // Stereo.
  t.push_back(sparse(2, 1, false, false, {{0, 0, 0.5f}, {0, 1, 0.5f}}));
  // Left feeds device channels 0 and 2, right feeds 1 and 3, each at half level.
  t.push_back(sparse(2, 4, false, false, {{0, 0, 0.5f}, {2, 0, 0.5f}, {1, 1, 0.5f}, {3, 1, 0.5f}}));
  t.push_back(sparse(2, 6, false, false, {{0, 0, 1.0f}, {1, 1, 1.0f}}));
  t.push_back(sparse(2, 6, false, true, {{0, 0, 1.0f}, {1, 1, 1.0f}}));
  t.push_back(sparse(2, 8, false, false, {{0, 0, 1.0f}, {1, 1, 1.0f}}));
  // Quad.
  t.push_back(sparse(4, 1, false, false, {{0, 0, 0.5f}, {0, 1, 0.5f}, {0, 2, 0.5f}, {0, 3, 0.5f}}));
  t.push_back(sparse(4, 2, false, false, {{0, 0, 0.5f}, {0, 2, 0.5f}, {1, 1, 0.5f}, {1, 3, 0.5f}}));
  // 5.1 to 7.1: back speakers stay on the back, side speakers go to the side.
  t.push_back(
      sparse(6, 8, false, false, {{0, 0, 1.0f}, {1, 1, 1.0f}, {2, 2, 1.0f}, {3, 3, 1.0f}, {4, 4, 1.0f}, {5, 5, 1.0f}}));
  t.push_back(
      sparse(6, 8, true, false, {{0, 0, 1.0f}, {1, 1, 1.0f}, {2, 2, 1.0f}, {3, 3, 1.0f}, {6, 4, 1.0f}, {7, 5, 1.0f}}));
  // Down-mixes.
  t.push_back(dense(6, 1, false, false, {{0.192f, 0.192f, 0.192f, 0.038f, 0.192f, 0.192f}}));
  t.push_back(dense(6, 1, true, false, {{0.192f, 0.192f, 0.192f, 0.038f, 0.192f, 0.192f}}));
  // Each row adds up to about 1 (0.314 + 0.222 + 0.031 + 0.268 + 0.164 = 0.999), so full-scale
  // input on all channels stays close to full scale. Keep that sum when changing a coefficient.
  t.push_back(dense(6, 2, false, false,
                    {{0.314f, 0.0f, 0.222f, 0.031f, 0.268f, 0.164f}, {0.0f, 0.314f, 0.222f, 0.031f, 0.164f, 0.268f}}));
  t.push_back(dense(6, 2, true, false,
                    {{0.32f, 0.0f, 0.226f, 0.032f, 0.292f, 0.13f}, {0.0f, 0.32f, 0.226f, 0.032f, 0.13f, 0.292f}}));
  t.push_back(dense(8, 1, false, false, {{0.139f, 0.139f, 0.139f, 0.028f, 0.139f, 0.139f, 0.139f, 0.139f}}));
  t.push_back(dense(8, 2, false, false,
                    {{0.222f, 0.0f, 0.157f, 0.022f, 0.189f, 0.116f, 0.203f, 0.09f},
                     {0.0f, 0.222f, 0.157f, 0.022f, 0.116f, 0.189f, 0.09f, 0.203f}}));
  // Sound channels 6 and 7 have no counterpart in the 6-channel layout: they are spread over
  // channels 0 and 1 (0.189) and 4 and 5 (0.482).
  t.push_back(dense(8, 6, false, false,
                    {{0.518f, 0, 0, 0, 0, 0, 0.189f, 0},
                     {0, 0.518f, 0, 0, 0, 0, 0, 0.189f},
                     {0, 0, 0.518f, 0, 0, 0, 0, 0},
                     {0, 0, 0, 0.518f, 0, 0, 0, 0},
                     {0, 0, 0, 0, 0.518f, 0, 0.482f, 0},
                     {0, 0, 0, 0, 0, 0.518f, 0, 0.482f}}));
  // With side speakers on the device, sound channels 6 and 7 go to outputs 4 and 5 alone, and
  // channels 4 and 5 are blended across both of these outputs.
  t.push_back(dense(8, 6, false, true,
                    {{0.447f, 0, 0, 0, 0, 0, 0, 0},
                     {0, 0.447f, 0, 0, 0, 0, 0, 0},
                     {0, 0, 0.447f, 0, 0, 0, 0, 0},
                     {0, 0, 0, 0.447f, 0, 0, 0, 0},
                     {0, 0, 0, 0, 0.429f, 0.124f, 0.447f, 0},
                     {0, 0, 0, 0, 0.124f, 0.429f, 0, 0.447f}}));
  return t;
}

// Built once on first use (thread-safe static initialisation), read-only afterwards.
const std::vector<Entry>& table() {
  static const std::vector<Entry> t = build_table();
  return t;
}

}  // namespace

bool side_lr(std::uint16_t channels, std::uint32_t mask) noexcept {
  // Either side bit is enough. An 8-channel layout gives false even when its mask has side bits,
  // which is what the 8-channel entries of the table expect.
  return channels == 6 && (mask & (speaker::kSideLeft | speaker::kSideRight)) != 0;
}

ChannelMixKey ChannelMixKey::from_layouts(std::uint16_t sound_channels, std::uint32_t sound_mask,
                                          std::uint16_t device_channels, std::uint32_t device_mask) {
  // The key's fields run sound count, device count, sound flag, device flag, unlike the
  // parameters, which pair each count with its mask.
  return {sound_channels, device_channels, side_lr(sound_channels, sound_mask), side_lr(device_channels, device_mask)};
}

Result<std::vector<float>> channel_mix_matrix(const ChannelMixKey& key) {
  const auto& t = table();
  // Equal layouts such as 2 to 2 have no entry either, so a caller must skip the lookup when no
  // channel conversion is needed.
  auto it = std::find_if(t.begin(), t.end(), [&](const Entry& e) { return e.key == key; });
  if (it != t.end()) return it->matrix;
  return fail(
      fmt::format("サウンドと出力デバイスのチャンネルマスクの変換パターンが未登録です。[サウンド: "
                  "{}ch,side_lr:{}][デバイス: {}ch,side_lr:{}]",
                  key.sound_channels, key.sound_side_lr, key.device_channels, key.device_side_lr));
}

}  // namespace vxk::audio
