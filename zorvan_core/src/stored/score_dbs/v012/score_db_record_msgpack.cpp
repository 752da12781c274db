// The chart record's MessagePack form as the song cache stores it, read back.
#include <array>
#include <exception>
#include <type_traits>

#include "stored/score_dbs/v012/score_db_record.hpp"

namespace zorvan_core::stored::score_dbs::v012 {

namespace {

vxk::Result<void> wrong_kind(std::string_view expecting) {
  return vxk::fail(vxk::hresult::E_INVALIDARG, fmt::format("invalid type: expected {}", expecting));
}

// Reads one value into `out` and turns msgpack's exceptions into a failure that names the field.
// `as` throws on a wrong type and on an integer out of range, so a `Rating` of -1 fails instead of
// wrapping.
template <class T>
vxk::Result<void> convert(const msgpack::object& o, T& out, std::string_view field) {
  try {
    if constexpr (std::is_same_v<T, std::optional<double>> || std::is_same_v<T, std::optional<std::string>>) {
      // Nil means "no value" for the optional fields; for the others it ends in a failure.
      if (o.type == msgpack::type::NIL) {
        out.reset();
      } else {
        out = o.as<typename T::value_type>();
      }
    } else if constexpr (std::is_same_v<T, double>) {
      // Integers are let in besides floats, so a `Level` that a packer wrote as the integer 5
      // reads as 5.0.
      if (o.type != msgpack::type::FLOAT64 && o.type != msgpack::type::FLOAT32 &&
          o.type != msgpack::type::POSITIVE_INTEGER && o.type != msgpack::type::NEGATIVE_INTEGER) {
        return vxk::fail(vxk::hresult::E_INVALIDARG, fmt::format("invalid type for {}", field));
      }
      out = o.as<double>();
    } else {
      out = o.as<T>();
    }
  } catch (const std::exception& e) {
    return vxk::fail(vxk::hresult::E_INVALIDARG, fmt::format("invalid value for {}: {}", field, e.what()));
  }
  return {};
}

}  // namespace

// Accepts both forms that `serialize` writes. Strings are copied into the record, so it does not
// depend on `object` after the return.
vxk::Result<ScoreDBRecord> ScoreDBRecord::from_msgpack(const msgpack::object& object) {
  ScoreDBRecord r;
  // The order is shared with the `set` switch and with `serialize`. The array form carries no
  // names, so a field moved in one place alone would be read into another field.
  constexpr std::array<std::string_view, 13> kNames = {
      "Key",      "ScorePath", "Title",    "LastWriteTime", "Level",  "MinBPM",  "MaxBPM",
      "PreImage", "Artist",    "PreSound", "BGMAdjust",     "Rating", "Duration"};
  const auto set = [&](std::size_t field, const msgpack::object& o) -> vxk::Result<void> {
    switch (field) {
      case 0: return convert(o, r.Key, kNames[field]);
      case 1: return convert(o, r.ScorePath, kNames[field]);
      case 2: return convert(o, r.Title, kNames[field]);
      case 3: return convert(o, r.LastWriteTime, kNames[field]);
      case 4: return convert(o, r.Level, kNames[field]);
      case 5: return convert(o, r.MinBPM, kNames[field]);
      case 6: return convert(o, r.MaxBPM, kNames[field]);
      case 7: return convert(o, r.PreImage, kNames[field]);
      case 8: return convert(o, r.Artist, kNames[field]);
      case 9: return convert(o, r.PreSound, kNames[field]);
      case 10: return convert(o, r.BGMAdjust, kNames[field]);
      case 11: return convert(o, r.Rating, kNames[field]);
      default: return convert(o, r.Duration, kNames[field]);
    }
  };
  if (object.type == msgpack::type::ARRAY) {
    if (object.via.array.size != 13) {
      return vxk::fail(vxk::hresult::E_INVALIDARG,
                       fmt::format("invalid length {}, expected {}", object.via.array.size, kExpectingArray));
    }
    for (std::size_t i = 0; i < 13; ++i) {
      if (auto done = set(i, object.via.array.ptr[i]); !done) return std::unexpected(done.error());
    }
    return r;
  }
  if (object.type != msgpack::type::MAP) {
    auto e = wrong_kind(kExpecting);
    return std::unexpected(e.error());
  }
  std::array<bool, 13> seen{};
  for (std::uint32_t i = 0; i < object.via.map.size; ++i) {
    const auto& entry = object.via.map.ptr[i];
    // A key that is not a string cannot name a field, so its entry is skipped like one with an
    // unknown name.
    if (entry.key.type != msgpack::type::STR) continue;
    const std::string_view key(entry.key.via.str.ptr, entry.key.via.str.size);
    for (std::size_t f = 0; f < kNames.size(); ++f) {
      if (key != kNames[f]) continue;
      // Tested before the value is read, so a repeated field fails even when both values agree.
      if (seen[f]) return vxk::fail(vxk::hresult::E_INVALIDARG, fmt::format("duplicate field `{}`", key));
      seen[f] = true;
      if (auto done = set(f, entry.val); !done) return std::unexpected(done.error());
    }
  }
  // Optional fields have to be present too: `MinBPM` given as nil passes, a map without `MinBPM`
  // fails. The first gap in column order is the one reported.
  for (std::size_t f = 0; f < kNames.size(); ++f) {
    if (!seen[f]) return vxk::fail(vxk::hresult::E_INVALIDARG, fmt::format("missing field `{}`", kNames[f]));
  }
  return r;
}

}  // namespace zorvan_core::stored::score_dbs::v012
