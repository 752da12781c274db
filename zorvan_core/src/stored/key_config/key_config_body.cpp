/*
 * Reads and writes the parts of the key-assignment file that the versions share. The nesting of
 * the text follows the codecs: a device's field table uses EventTypeCodec for its `TypeAssigns`,
 * which calls TypeAssign for each value, whose own table uses KeyAssignsCodec for the single key
 * codes. Both codecs go through `read_map` and `write_map`, so duplicate keys, empty maps and
 * unreadable entries are treated alike at both levels.
 */
#include "stored/key_config/key_config_body.hpp"

#include <optional>
#include <system_error>

namespace zorvan_core::stored::key_config {
namespace {

// The text of a map key in an error's key path.
std::string key_text(InputEventType type) { return std::string(vxk::input::name_of(type)); }
std::string key_text(std::uint64_t code) { return std::to_string(code); }

// A mapping of keys read by `read_key` to values read by `read_value`; a key given twice keeps the later
// entry. An empty value is an empty map; `{}` is written for one. Under a repair scope (`yaml::RangeRepairs`)
// an entry whose key or value does not read is left out, the rest of the map kept.
template <class Map, class ReadKey, class ReadValue>
vxk::Result<void> read_map(yaml::Reader& r, Map& out, ReadKey read_key, ReadValue read_value) {
  yaml::Mark start;
  auto entered = r.open_mapping("a map", start);
  if (!entered) return std::unexpected(std::move(entered.error()));
  // Cleared only once the mapping has opened: a value that is no map leaves `out` as it was.
  out.clear();
  if (!*entered) return {};
  const auto left_out = [] { return std::string(yaml::kLeftOut); };
  while (true) {
    auto ends = r.mapping_ends();
    if (!ends) return std::unexpected(std::move(ends.error()));
    if (*ends) return {};
    // Filled inside the lambda; it may be dereferenced only after `*key_read` was found true.
    std::optional<typename Map::key_type> key;
    auto key_read = yaml::read_or_repair(
        r,
        [&]() -> vxk::Result<void> {
          auto read = read_key(r);
          if (!read) return std::unexpected(std::move(read.error()));
          key = std::move(*read);
          return {};
        },
        left_out);
    if (!key_read) return std::unexpected(std::move(key_read.error()));
    // False means the key was left out under repair. Its value is still ahead in the input and
    // must be skipped, or it would be taken for the next key.
    if (!*key_read) {
      if (auto skipped = r.skip_value(); !skipped) return skipped;
      continue;
    }
    // Lives to the end of this pass of the loop, so errors from the value carry the key in their
    // path.
    yaml::Reader::PathScope scope(r, key_text(*key));
    typename Map::mapped_type value{};
    auto value_read = yaml::read_or_repair(
        r, [&] { return read_value(r, value); }, left_out);
    if (!value_read) return std::unexpected(std::move(value_read.error()));
    // With 88 given first as Snare and then as Bass, Bass stays. If the later value does not read
    // and is left out, nothing is inserted and Snare stays.
    if (*value_read) out.insert_or_assign(*key, std::move(value));
  }
}

template <class Map, class WriteKey, class WriteValue>
void write_map(yaml::Writer& w, const Map& map, WriteKey write_key, WriteValue write_value) {
  if (map.empty()) {
    w.empty_mapping();
    return;
  }
  w.begin_mapping();
  // The maps are unordered, so the order of entries in the file is unspecified and equal records
  // may give differently ordered texts.
  for (const auto& [key, value] : map) {
    write_key(w, key);
    write_value(w, value);
  }
  w.end_mapping();
}

struct EventTypeCodec {
  static vxk::Result<void> read(yaml::Reader& r, TypeAssignMap& out) {
    return read_map(
        r, out,
        [](yaml::Reader& reader) -> vxk::Result<InputEventType> {
          // `read_variant` gives a position in the list of names, and the cast below takes it as
          // the enumerator's value: names and enumerators must keep the same order, counted from
          // 0.
          auto type = reader.read_variant(variant_names(InputEventType{}));
          if (!type) return std::unexpected(std::move(type.error()));
          return static_cast<InputEventType>(*type);
        },
        [](yaml::Reader& reader, TypeAssign& assign) -> vxk::Result<void> {
          auto read = TypeAssign::read(reader);
          if (!read) return std::unexpected(std::move(read.error()));
          assign = std::move(*read);
          return {};
        });
  }
  static void write(yaml::Writer& w, const TypeAssignMap& map) {
    write_map(
        w, map, [](yaml::Writer& writer, InputEventType type) { writer.name(vxk::input::name_of(type)); },
        [](yaml::Writer& writer, const TypeAssign& assign) { assign.serialize(writer); });
  }
};

struct KeyAssignsCodec {
  static vxk::Result<void> read(yaml::Reader& r, KeyAssignMap& out) {
    // Key codes are unquoted integers; a quoted '88' is refused.
    return read_map(
        r, out, [](yaml::Reader& reader) { return reader.read_u64(); },
        [](yaml::Reader& reader, DrumsInputType& type) { return yaml::Codec<DrumsInputType>::read(reader, type); });
  }
  static void write(yaml::Writer& w, const KeyAssignMap& map) {
    write_map(
        w, map, [](yaml::Writer& writer, std::uint64_t code) { writer.u64(code); },
        [](yaml::Writer& writer, DrumsInputType type) { writer.name(vxk::input::name_of(type)); });
  }
};

// The one key of a TypeAssign mapping; the codec named here handles the code-to-input map below
// it.
constexpr std::array<yaml::Field<TypeAssign>, 1> kTypeAssignFields = {
    yaml::field<TypeAssign, &TypeAssign::KeyAssigns, KeyAssignsCodec>("KeyAssigns"),
};

// `device_handle` has no entry here, so it is never written and is 0 in a freshly read record.
constexpr std::array<yaml::Field<DeviceInfoBody>, 5> kDeviceInfoFields = {
    yaml::field<DeviceInfoBody, &DeviceInfoBody::Type>("Type"),
    yaml::field<DeviceInfoBody, &DeviceInfoBody::Index>("Index"),
    yaml::field<DeviceInfoBody, &DeviceInfoBody::Name>("Name"),
    yaml::field<DeviceInfoBody, &DeviceInfoBody::PermanentId>("PermanentId"),
    yaml::field<DeviceInfoBody, &DeviceInfoBody::TypeAssigns, EventTypeCodec>("TypeAssigns"),
};

}  // namespace

// The path is kept with its folder variable; `refresh_devices()` resolves it at the moment of use.
const vxk::MaskablePath& KeyConfigPath() {
  static const vxk::MaskablePath path("$(AppData)/KeyConfiguration.yaml");
  return path;
}

// Reads into a local, so a failure partway hands no half-filled record to the caller.
vxk::Result<TypeAssign> TypeAssign::read(yaml::Reader& reader) {
  TypeAssign out;
  if (auto r = yaml::read_record(reader, "struct TypeAssign", kTypeAssignFields, out); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return out;
}

void TypeAssign::serialize(yaml::Writer& writer) const { yaml::write_record(writer, kTypeAssignFields, *this); }

// Works on the common base, so one field table serves the device entries of each version. On
// failure `out` may be partly filled; `DeviceInfoRecord::read` then discards it.
vxk::Result<void> read_device_info(yaml::Reader& reader, DeviceInfoBody& out) {
  return yaml::read_record(reader, "struct DeviceInfo", kDeviceInfoFields, out);
}

void write_device_info(yaml::Writer& writer, const DeviceInfoBody& device) {
  yaml::write_record(writer, kDeviceInfoFields, device);
}

void KeyConfigLimits::validate_limits(std::string_view log_target) {
  const auto clamp = [&](std::uint32_t& value, std::string_view key) {
    // The values are unsigned, so only the upper end needs a test: 127 stays, 128 is logged and
    // becomes 127.
    if (value <= 127) return;
    vxk::log::error(log_target, "{} の値は 0～127 である必要があります。（指定された値: {}）", key, value);
    value = 127;
  };
  clamp(FootPedalMin, "Input.FoorPedalMin");
  clamp(FootPedalMax, "Input.FoorPedalMax");
  clamp(HHVolocityMin, "Input.HHVelocityMin");
}

vxk::Result<std::optional<std::filesystem::path>> set_aside(const std::filesystem::path& path,
                                                            std::string_view log_target) {
  return yaml::set_aside(path, log_target, "KeyConfig");
}

}  // namespace zorvan_core::stored::key_config
