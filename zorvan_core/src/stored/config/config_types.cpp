/*
 * Reads and writes the nested parts of the configuration as YAML. The records are driven by field
 * tables, one for both directions, so a key is read under the name it is written with. The window
 * pair and the judgement windows have hand-written readers, wrapped in codecs that a field table
 * can name. Errors are passed up to the caller, except that an unreadable judgement window is only
 * marked here and replaced later by ConfigBody's validation.
 */
#include "stored/config/config_types.hpp"

#include <limits>

#include <fmt/format.h>

namespace zorvan_core::stored::config {
namespace {

using yaml::field;

// The count is written by hand: one too small does not compile, one too large leaves an empty
// field at the end of the table. The same holds for the tables below.
constexpr std::array<yaml::Field<WASAPIParams>, 4> kWasapiFields = {
    field<WASAPIParams, &WASAPIParams::BufferDuration>("BufferDuration"),
    field<WASAPIParams, &WASAPIParams::SampleRate>("SampleRate"),
    field<WASAPIParams, &WASAPIParams::Channels>("Channels"),
    field<WASAPIParams, &WASAPIParams::BitsPerSample>("BitsPerSample"),
};

constexpr std::array<yaml::Field<ASIOParams>, 3> kAsioFields = {
    field<ASIOParams, &ASIOParams::SampleRate>("SampleRate"),
    field<ASIOParams, &ASIOParams::BufferSize>("BufferSize"),
    field<ASIOParams, &ASIOParams::ThreadMax>("ThreadMax"),
};

constexpr std::array<yaml::Field<ViewerMode>, 2> kViewerModeFields = {
    field<ViewerMode, &ViewerMode::WindowLocation, WindowPairCodec>("WindowLocation"),
    field<ViewerMode, &ViewerMode::WindowSize, WindowPairCodec>("WindowSize"),
};

constexpr std::array<yaml::Field<AudioOutput>, 5> kAudioOutputFields = {
    field<AudioOutput, &AudioOutput::MasterVolume>("MasterVolume"),
    field<AudioOutput, &AudioOutput::TotalLatency>("TotalLatency"),
    field<AudioOutput, &AudioOutput::AudioDeviceID>("AudioDeviceID"),
    field<AudioOutput, &AudioOutput::WASAPIParams>("WASAPIParams"),
    field<AudioOutput, &AudioOutput::ASIOParams>("ASIOParams"),
};

template <class T, std::size_t N>
vxk::Result<T> read_sub_record(yaml::Reader& reader, std::string_view expected,
                               const std::array<yaml::Field<T>, N>& fields) {
  T record;
  if (auto read = yaml::read_record(reader, expected, fields, record); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return record;
}

constexpr std::string_view kPairExpected = "a tuple of size 2";

}  // namespace

vxk::Result<WASAPIParams> WASAPIParams::read(yaml::Reader& reader) {
  return read_sub_record(reader, "struct WASAPIParams", kWasapiFields);
}
void WASAPIParams::serialize(yaml::Writer& writer) const { yaml::write_record(writer, kWasapiFields, *this); }

vxk::Result<ASIOParams> ASIOParams::read(yaml::Reader& reader) {
  return read_sub_record(reader, "struct ASIOParams", kAsioFields);
}
void ASIOParams::serialize(yaml::Writer& writer) const { yaml::write_record(writer, kAsioFields, *this); }

vxk::Result<ViewerMode> ViewerMode::read(yaml::Reader& reader) {
  return read_sub_record(reader, "struct ViewerMode", kViewerModeFields);
}
void ViewerMode::serialize(yaml::Writer& writer) const { yaml::write_record(writer, kViewerModeFields, *this); }

vxk::Result<AudioOutput> AudioOutput::read(yaml::Reader& reader) {
  return read_sub_record(reader, "struct AudioOutput", kAudioOutputFields);
}
void AudioOutput::serialize(yaml::Writer& writer) const { yaml::write_record(writer, kAudioOutputFields, *this); }

// Exactly two elements are accepted: [10, 20] gives the pair 10 and 20, [10] fails with "invalid
// length 1, expected a tuple of size 2", and [10, 20, 30] with "invalid length 3, expected
// sequence of 2 elements".
vxk::Result<WindowPair> read_window_pair(yaml::Reader& reader) {
  yaml::Mark start;
  auto entered = reader.open_sequence(kPairExpected, start);
  if (!entered) return std::unexpected(std::move(entered.error()));
  const auto invalid_length = [&](std::size_t count, std::string_view expected) {
    return std::unexpected(reader.error_at(start, fmt::format("invalid length {}, expected {}", count, expected)));
  };
  if (!*entered) return invalid_length(0, kPairExpected);
  std::array<std::uint32_t, 2> values{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto ends = reader.sequence_ends();
    if (!ends) return std::unexpected(std::move(ends.error()));
    if (*ends) return invalid_length(i, kPairExpected);
    yaml::Reader::PathScope scope(reader, i);
    auto value = reader.read_u32();
    if (!value) return std::unexpected(std::move(value.error()));
    values[i] = *value;
  }
  // Surplus elements are skipped one by one rather than refused at the first, so that the message
  // can give the full length.
  std::size_t count = values.size();
  while (true) {
    auto ends = reader.sequence_ends();
    if (!ends) return std::unexpected(std::move(ends.error()));
    if (*ends) break;
    if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(std::move(skipped.error()));
    ++count;
  }
  if (count != values.size()) return invalid_length(count, "sequence of 2 elements");
  return WindowPair{values[0], values[1]};
}

// The map returned may lack kinds or hold NaN and negative windows, and an empty mapping gives an
// empty map. It has to pass ConfigBody::validate_values before a window is looked up.
vxk::Result<MaxRangeMap> read_max_range(yaml::Reader& reader) {
  yaml::Mark start;
  auto entered = reader.open_mapping("a map", start);
  if (!entered) return std::unexpected(std::move(entered.error()));
  MaxRangeMap out;
  if (!*entered) return out;
  while (true) {
    auto ends = reader.mapping_ends();
    if (!ends) return std::unexpected(std::move(ends.error()));
    if (*ends) return out;
    // A judgement this program does not know costs only its own window (under a repair scope).
    std::size_t kind = 0;
    // Two results are nested here: an error in the outer one ends the read, while a false inner
    // one means that only this key was left out.
    auto kind_read = yaml::read_or_repair(
        reader,
        [&]() -> vxk::Result<void> {
          auto read = reader.read_variant(k判定種別Names);
          if (!read) return std::unexpected(std::move(read.error()));
          kind = *read;
          return {};
        },
        [] { return std::string(yaml::kLeftOut); });
    if (!kind_read) return std::unexpected(std::move(kind_read.error()));
    if (!*kind_read) {
      // The value of a left-out key still has to be consumed, or the next pass would take it for a
      // key.
      if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(std::move(skipped.error()));
      continue;
    }
    yaml::Reader::PathScope scope(reader, std::string(k判定種別Names[kind]));
    auto window = reader.read_f64();
    if (!window) {
      // A window that is no number costs only itself: it is read as NaN, which validation replaces by its
      // default with a logged error, instead of setting the whole file aside.
      if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(std::move(window.error()));
      // An unreadable Good becomes 0.0996 this way, while an unreadable Miss, which has no
      // default, is dropped.
      out[static_cast<判定種別>(kind)] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    out[static_cast<判定種別>(kind)] = *window;
  }
}

vxk::Result<void> WindowPairCodec::read(yaml::Reader& r, WindowPair& out) {
  auto pair = read_window_pair(r);
  if (!pair) return std::unexpected(std::move(pair.error()));
  out = *pair;
  return {};
}

void WindowPairCodec::write(yaml::Writer& w, const WindowPair& value) {
  w.begin_sequence();
  w.u32(value.first);
  w.u32(value.second);
  w.end_sequence();
}

// The map is replaced as a whole, not merged with the defaults already in `out`: a file that names
// only Perfect leaves one entry until validation adds the rest.
vxk::Result<void> MaxRangeCodec::read(yaml::Reader& r, MaxRangeMap& out) {
  auto map = read_max_range(r);
  if (!map) return std::unexpected(std::move(map.error()));
  out = std::move(*map);
  return {};
}

void MaxRangeCodec::write(yaml::Writer& w, const MaxRangeMap& value) {
  if (value.empty()) {
    w.empty_mapping();
    return;
  }
  w.begin_mapping();
  for (const auto& [kind, window] : value) {
    // The enumerator's number is the index into the names, the reverse of the cast in
    // read_max_range, so the enum and the names must keep the same order.
    w.name(k判定種別Names[static_cast<std::size_t>(kind)]);
    w.f64(window);
  }
  w.end_mapping();
}

// Miss has no entry, which is why validate_values drops a bad Miss window; an entry added here
// would be filled into every validated record that lacks it.
MaxRangeMap default_max_range() {
  return MaxRangeMap{
      {判定種別::Perfect, 0.0498}, {判定種別::Great, 0.083}, {判定種別::Good, 0.0996}, {判定種別::Ok, 0.1328}};
}

}  // namespace zorvan_core::stored::config
