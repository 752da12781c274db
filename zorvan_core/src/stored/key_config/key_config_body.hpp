#pragma once
// What the key-assignment records of versions 5, 6 and 7 have in common: the three records `KeyConfig`,
// `DeviceInfo` and `TypeAssign` with the same keys, their strict reader and their writer, and the
// operations that are the same in every version that has them (validation, the refresh of stored device
// identities, load and save).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/input/input_device.hpp>
#include <vxk/src/input/input_system.hpp>
#include <zorvan_core/src/stored/yaml/record.hpp>
#include <zorvan_core/src/stored/yaml/stored_file.hpp>

namespace zorvan_core::stored::key_config {

using vxk::input::DrumsInputType;
using vxk::input::InputDeviceId;
using vxk::input::InputDeviceType;
using vxk::input::InputEvent;
using vxk::input::InputEventKey;
using vxk::input::InputEventType;

/// "$(AppData)/KeyConfiguration.yaml", built on first use.
const vxk::MaskablePath& KeyConfigPath();

/// The key codes of one kind of input of a device, and the drum pad or command each one plays.
using KeyAssignMap = std::unordered_map<std::uint64_t, DrumsInputType>;

struct TypeAssign {
  KeyAssignMap KeyAssigns;

  /// Reads a `TypeAssign` mapping; a key code given twice keeps the later entry.
  static vxk::Result<TypeAssign> read(yaml::Reader& reader);
  void serialize(yaml::Writer& writer) const;
  friend bool operator==(const TypeAssign&, const TypeAssign&) = default;
};

using TypeAssignMap = std::unordered_map<InputEventType, TypeAssign>;

/// One device known to the key assignment.
struct DeviceInfoBody {
  InputDeviceType Type = InputDeviceType::Unknown;
  /// The device's number among the devices of its kind, given once when the entry is made.
  std::uint32_t Index = 0;
  std::string Name;
  /// The device's identity across runs; matched against the connected devices' permanent ids.
  std::string PermanentId;
  TypeAssignMap TypeAssigns;
  /// Not stored: the handle of the connected device the entry stands for in this run, 0 when none.
  std::uint64_t device_handle = 0;

  friend bool operator==(const DeviceInfoBody&, const DeviceInfoBody&) = default;
};

/// Reads the `DeviceInfo` mapping into `out` ("struct DeviceInfo").
vxk::Result<void> read_device_info(yaml::Reader& reader, DeviceInfoBody& out);
void write_device_info(yaml::Writer& writer, const DeviceInfoBody& device);

/// The record type of one version's entries.
template <class Derived>
struct DeviceInfoRecord : DeviceInfoBody {
  static vxk::Result<Derived> read(yaml::Reader& reader) {
    Derived out{};
    if (auto r = read_device_info(reader, out); !r) return std::unexpected(std::move(r.error()));
    return out;
  }
  void serialize(yaml::Writer& writer) const { write_device_info(writer, *this); }
  /// A deep copy: every field, `device_handle` included.
  Derived clone() const { return static_cast<const Derived&>(*this); }
  /// The entry of this version made from one of an older version: every field copied unchanged.
  static Derived converted(const DeviceInfoBody& old) {
    Derived next;
    static_cast<DeviceInfoBody&>(next) = old;
    return next;
  }
};

/// The limits and `next_device_index` of a record, apart from its device list.
struct KeyConfigLimits {
  std::uint32_t Version = 0;
  std::uint32_t FootPedalMin = 0;
  std::uint32_t FootPedalMax = 90;
  std::uint32_t HHVolocityMin = 20;
  /// Not stored: per device type, the `Index` the next new entry of that type receives.
  std::unordered_map<InputDeviceType, std::uint32_t> next_device_index;

  /// Clamps each limit of 128 or more to 127, logging it first under `log_target`.
  void validate_limits(std::string_view log_target);

  friend bool operator==(const KeyConfigLimits&, const KeyConfigLimits&) = default;
};

/// A version's `KeyConfig` record: the limits, the device list and the reader and writer of the file text.
template <class Derived, class Device>
struct KeyConfigRecord : KeyConfigLimits {
  using DeviceInfo = Device;
  std::vector<Device> Devices;

  static constexpr std::array<yaml::Field<Derived>, 5> fields() {
    return {
        // The version decides how the rest is read: a file whose version does not read is not repaired.
        yaml::strict_field<Derived, &Derived::Version>("Version"),
        yaml::field<Derived, &Derived::FootPedalMin>("FootPedalMin"),
        yaml::field<Derived, &Derived::FootPedalMax>("FootPedalMax"),
        yaml::field<Derived, &Derived::HHVolocityMin>("HHVolocityMin"),
        yaml::field<Derived, &Derived::Devices, yaml::RecordListCodec<Device>>("Devices"),
    };
  }

  /// Reads a whole file text: at most one document whose root is the `KeyConfig` record; a text without a
  /// document reads as a record without keys (and fails on `Version`).
  static vxk::Result<Derived> from_yaml_str(std::string_view text) {
    return yaml::Reader::read_document(text, [](yaml::Reader& reader) -> vxk::Result<Derived> {
      static constexpr auto kFields = fields();
      Derived record{};
      if (auto read = yaml::read_record(reader, "struct KeyConfig", kFields, record); !read) {
        return std::unexpected(std::move(read.error()));
      }
      return record;
    });
  }

  /// Reads the file at `path` (logging a failure as the load of any version does).
  static vxk::Result<Derived> read_file(const std::filesystem::path& path) {
    auto text = yaml::read_settings_text(path);
    if (!text) {
      vxk::log::error(Derived::kLogTarget, "KeyConfig ファイルの読み込みに失敗しました。");
      return std::unexpected(std::move(text.error()));
    }
    auto record = from_yaml_str(text->text);
    if (!record) {
      vxk::log::error(Derived::kLogTarget, "YAMLから KeyConfig へのデシリアライズに失敗しました。{}",
                      record.error().message());
      return vxk::fail(vxk::hresult::E_FAIL, record.error().message());
    }
    return record;
  }

  /// Sets `next_device_index` of every device type in the list to its largest `Index` plus one; the
  /// entries of other types stay.
  void rebuild_next_device_index() {
    std::unordered_map<InputDeviceType, std::uint32_t> largest;
    for (const auto& d : Devices) {
      auto [it, inserted] = largest.try_emplace(d.Type, d.Index);
      if (!inserted && d.Index > it->second) it->second = d.Index;
    }
    for (const auto& [type, index] : largest) next_device_index[type] = index + 1;
  }

  /// The record of this version made from an older one: its limits and converted devices in `next`, which
  /// holds this version's default (its `Version` and empty `next_device_index`).
  template <class Old>
  static Derived converted(Old&& old, Derived next) {
    next.FootPedalMin = old.FootPedalMin;
    next.FootPedalMax = old.FootPedalMax;
    next.HHVolocityMin = old.HHVolocityMin;
    next.Devices.clear();
    next.Devices.reserve(old.Devices.size());
    for (const auto& device : old.Devices) next.Devices.push_back(Device::converted(device));
    return next;
  }

  friend bool operator==(const KeyConfigRecord&, const KeyConfigRecord&) = default;
};

/// Renames a file that is about to be replaced by defaults to a backup beside it, so that the player's
/// assignments are never lost; a file that may not be written is not set aside (nor replaced). Gives the
/// backup's path (none for a missing file).
vxk::Result<std::optional<std::filesystem::path>> set_aside(const std::filesystem::path& path,
                                                            std::string_view log_target);

/// The operations of the versions that are written (6 and 7).
template <class Derived, class Device>
struct KeyConfigOps : KeyConfigRecord<Derived, Device> {
  using Base = KeyConfigRecord<Derived, Device>;

  Derived& self() { return static_cast<Derived&>(*this); }

  /// The defaults of the version: no devices, the limits 0, 90 and 20.
  static Derived defaults_with_version(std::uint32_t version) {
    Derived record{};
    record.Version = version;
    record.FootPedalMin = 0;
    record.FootPedalMax = 90;
    record.HHVolocityMin = 20;
    record.refresh_devices();
    return record;
  }

  void validate() { this->validate_limits(Derived::kLogTarget); }

  /// The file text: the keys in file order, the devices in list order.
  vxk::Result<std::string> serialize() const {
    static constexpr auto kFields = Base::fields();
    return yaml::write_record_document(kFields, static_cast<const Derived&>(*this));
  }

  /// Validates (the clamped limits stay in memory) and gives the text a save writes (a failure to produce
  /// it is logged). Called under the record's lock; the file is written with `yaml::write_saved_text`.
  vxk::Result<std::string> save_text() {
    validate();
    auto text = serialize();
    if (!text) {
      vxk::log::error(Derived::kLogTarget, "KeyConfig から YAML へのシリアライズに失敗しました。{}",
                      text.error().message());
      return vxk::fail(vxk::hresult::E_FAIL, text.error().message());
    }
    return text;
  }

  /// Validates (the clamped limits stay in memory) and stores the text as the file's whole new content,
  /// atomically: a failure leaves the old file as it was.
  vxk::Result<void> save(const std::filesystem::path& path) {
    auto text = save_text();
    if (!text) return std::unexpected(std::move(text.error()));
    return yaml::write_saved_text(Derived::kLogTarget, path, *text);
  }

  /// Validates, brings permanent ids of an older form to the current one (saving the file at `path` when
  /// one changed) and rebuilds `next_device_index`. An id that cannot be converted keeps its entry as it is.
  void refresh_devices(const std::filesystem::path& path) {
    validate();
    bool changed = false;
    for (auto& device : this->Devices) {
      if (device.PermanentId.find("--->") != std::string::npos) continue;
      auto current = vxk::input::InputSystem::get_hardware_device_id(device.PermanentId);
      if (!current) {
        // The device may just be away: its assignments are kept for when it returns.
        vxk::log::error(Derived::kLogTarget, "InputSystem::get_hardware_device_id: {}", current.error());
        continue;
      }
      if (*current != device.PermanentId) {
        device.PermanentId = std::move(*current);
        changed = true;
      }
    }
    if (changed) {
      static_cast<void>(save(path));
      vxk::log::info(Derived::kLogTarget, "デバイスリストに変更があったため、キーコンフィグファイルを更新しました。");
    }
    this->rebuild_next_device_index();
  }
  void refresh_devices() { refresh_devices(KeyConfigPath().unmasked()); }

  /// Reads the file at `path` and refreshes the record (which may rewrite the file). `Version` is not
  /// looked at.
  static vxk::Result<Derived> load(const std::filesystem::path& path) {
    auto record = Base::read_file(path);
    if (!record) return record;
    record->refresh_devices(path);
    return record;
  }
};

}  // namespace zorvan_core::stored::key_config
