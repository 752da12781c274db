/*
 * Builds and converts the 40-byte wave format record, and answers questions about it. Plain
 * headers are widened to the extensible form: the tag is looked up in a fixed sub-format table and
 * the channel count becomes a speaker mask, so later code compares one kind of record. The mask
 * comes from a small table first, then from a fallback. Unknown tags travel as an error out of the
 * lookup, but conversion from a header turns that error into a panic.
 */
#include "audio/audio_format.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/panic.hpp"

namespace vxk::audio {

namespace {

// Fixed tables: function-local statics are built once on first use (thread-safe) and only read afterwards.
const std::array<std::pair<std::uint16_t, std::uint32_t>, 5>& channel_mask_table() {
  // The bits are those of the speaker namespace: 6 channels give 0x60F, the front pair, centre,
  // low frequency and the side pair; 8 channels add the back pair (0x30), giving 0x63F.
  static const std::array<std::pair<std::uint16_t, std::uint32_t>, 5> table{{
      {1, 0x4},
      {2, 0x3},
      {4, 0x33},
      {6, 0x60F},
      {8, 0x63F},
  }};
  return table;
}

const std::array<std::pair<std::uint16_t, Guid>, 19>& sub_format_table() {
  static const auto table = [] {
    // Each tag becomes the first GUID field, so 0x0055 yields
    // {00000055-0000-0010-8000-00AA00389B71}. The extensible tag 0xFFFE has no entry, as it names
    // no sub-format itself.
    constexpr std::array<std::uint16_t, 19> tags{0x0001, 0x0003, 0x0008, 0x0009, 0x0050, 0x0055, 0x0092,
                                                 0x0161, 0x0162, 0x0163, 0x0164, 0x1610, 0x6C61, 0x704F,
                                                 0x7361, 0x7362, 0x7363, 0xAC40, 0xF1AC};
    std::array<std::pair<std::uint16_t, Guid>, 19> t{};
    for (std::size_t i = 0; i < tags.size(); ++i) t[i] = {tags[i], audio_subtype(tags[i])};
    return t;
  }();
  return table;
}

// Counts outside the table: standard layouts the output and decoder layers accept for that count.
std::uint32_t fallback_channel_mask(std::uint16_t channels) {
  using namespace speaker;
  switch (channels) {
    case 3: return kFrontLeft | kFrontRight | kFrontCenter;
    case 5: return kFrontLeft | kFrontRight | kFrontCenter | kBackLeft | kBackRight;
    case 7: return kFrontLeft | kFrontRight | kFrontCenter | kLowFrequency | kBackCenter | kSideLeft | kSideRight;
    // Remaining counts take the lowest bits in speaker order: 9 channels give (1 << 9) - 1 =
    // 0x1FF.
    default: break;
  }
  // 18 speaker positions exist; beyond that the channels are routed directly (mask 0).
  if (channels <= 18) return (std::uint32_t{1} << channels) - 1;
  return 0;
}

}  // namespace

std::string Guid::to_string() const {
  return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}", data1, data2, data3,
                     data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
}

AudioFormat AudioFormat::ieee_float(std::uint16_t channels, std::uint32_t rate) {
  AudioFormat f;
  f.format_tag = WAVE_FORMAT_EXTENSIBLE;
  f.channels = channels;
  f.samples_per_sec = rate;
  // Four bytes per float sample: 2 channels make 8-byte frames, and at 48000 Hz the byte rate
  // below is 384000.
  f.block_align = static_cast<std::uint16_t>(channels * 4u);
  f.avg_bytes_per_sec = rate * f.block_align;
  f.bits_per_sample = 32;
  f.cb_size = 22;
  f.valid_bits_per_sample = 32;
  f.channel_mask = channel_mask_for(channels);
  f.sub_format = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return f;
}

std::uint32_t AudioFormat::channel_mask_for(std::uint16_t channels) {
  const auto& table = channel_mask_table();
  auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == channels; });
  if (it != table.end()) return it->second;
  // Must precede the fallback, which would turn 0 channels into mask 0, the same value that means
  // direct routing.
  if (channels == 0) panic("バグ: チャンネル数に 0 が指定されたぞ！");
  return fallback_channel_mask(channels);
}

Result<Guid> AudioFormat::tag_to_sub_format(std::uint16_t format_tag) {
  const auto& table = sub_format_table();
  auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == format_tag; });
  if (it == table.end()) return fail(hresult::E_INVALIDARG, fmt::format("非対応のタグです。[{}]", format_tag));
  return it->second;
}

AudioFormat AudioFormat::from_wave_format_ex(std::span<const std::byte> record) {
  if (record.size() < sizeof(WaveFormatEx)) {
    panic(fmt::format("バグ: WAVEFORMATEX からの生成に失敗したぞ！レコードが短すぎます。[{} byte]", record.size()));
  }
  WaveFormatEx plain;
  // Copied rather than cast, because the byte span promises no alignment. The tag read here
  // decides how long the record has to be.
  std::memcpy(&plain, record.data(), sizeof plain);
  if (plain.format_tag != WAVE_FORMAT_EXTENSIBLE) return from_wave_format_ex(plain);
  if (record.size() < sizeof(AudioFormat)) {
    panic(fmt::format("バグ: WAVEFORMATEX からの生成に失敗したぞ！レコードが短すぎます。[{} byte]", record.size()));
  }
  AudioFormat f;
  // Bytes beyond the first 40 are ignored.
  std::memcpy(&f, record.data(), sizeof f);
  return f;
}

AudioFormat AudioFormat::from_wave_format_ex(const WaveFormatEx& plain) {
  if (plain.format_tag == WAVE_FORMAT_EXTENSIBLE) {
    // A bare 18-byte header cannot carry the extensible part.
    return from_wave_format_ex(std::as_bytes(std::span(&plain, 1)));
  }
  auto sub = tag_to_sub_format(plain.format_tag);
  if (!sub) {
    auto err = sub.error().context("オーディオサブフォーマットの取得に失敗しました。");
    panic(fmt::format("バグ: WAVEFORMATEX からの生成に失敗したぞ！{}", err));
  }
  AudioFormat f;
  f.format_tag = WAVE_FORMAT_EXTENSIBLE;
  f.channels = plain.channels;
  f.samples_per_sec = plain.samples_per_sec;
  // Rates and sizes are carried over, not recomputed, since widening changes only the description
  // and never the samples.
  f.avg_bytes_per_sec = plain.avg_bytes_per_sec;
  f.block_align = plain.block_align;
  f.bits_per_sample = plain.bits_per_sample;
  f.cb_size = 22;
  // A plain header has no separate count of valid bits, so the whole sample width counts as valid.
  f.valid_bits_per_sample = plain.bits_per_sample;
  f.channel_mask = channel_mask_for(plain.channels);
  f.sub_format = *sub;
  return f;
}

Duration AudioFormat::frames_to_duration(std::uint64_t frames) const {
  // Dividing as doubles keeps fractions of a second: 24000 frames at 48000 Hz give 0.5 s.
  return Duration::from_secs_f64(static_cast<double>(frames) / static_cast<double>(samples_per_sec));
}

bool AudioFormat::is_ieee_float32() const noexcept {
  return bits_per_sample == 32 && sub_format == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

std::string AudioFormat::to_string() const {
  return fmt::format("{}ch, {}Hz, {}bit/sample, ch_mask:0x{:08X}", channels, samples_per_sec, bits_per_sample,
                     channel_mask);
}

}  // namespace vxk::audio
