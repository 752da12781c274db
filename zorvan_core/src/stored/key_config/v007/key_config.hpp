#pragma once
// The key assignment of version 7, the one the program uses: for every input device the player has used,
// which key plays which drum pad or command. Its file, default, load and save, the binding of the devices
// connected in this run to stored entries, the lookup of a key's drum type, and the upgrade of older files.
#include <filesystem>
#include <span>
#include <string_view>
#include <unordered_map>

#include <zorvan_core/src/stored/key_config/key_config_body.hpp>
#include <zorvan_core/src/stored/key_config/v006/key_config.hpp>

namespace zorvan_core::stored::key_config::v007 {

using key_config::KeyConfigPath;
using key_config::TypeAssign;

/// The 19 default keys of the first keyboard, by virtual-key code; built on first use.
const std::unordered_map<std::uint64_t, DrumsInputType>& DefaultKeyboardAssign();

struct DeviceInfo : DeviceInfoRecord<DeviceInfo> {
  /// Every field copied unchanged.
  static DeviceInfo from_v006(const v006::DeviceInfo& old);
};

struct KeyConfig : KeyConfigOps<KeyConfig, DeviceInfo> {
  static constexpr std::string_view kLogTarget = "zorvan_core::stored::key_config::v007";

  /// No devices, `Version` 7, the limits 0, 90 and 20.
  static KeyConfig default_();
  /// The devices and limits of the old record; `Version` and `next_device_index` of the default.
  static KeyConfig from_v006(v006::KeyConfig&& old);

  /// Brings an older file at the path up to version 7 in place, one version at a time, writing the file
  /// after each step; reports only in the log. A missing file, or one of version 7 or above, is left alone.
  /// Content that a step discards is set aside as a backup first.
  static void upgrade_file();
  static void upgrade_file(const std::filesystem::path& path);

  /// The start-up of the key assignment: upgrade, load, else the default saved (a file that exists but
  /// does not load is set aside as a backup first). Fails with the save's error when the default cannot
  /// be written.
  static vxk::Result<KeyConfig> load_at_startup();
  /// A refused file's notice for the player goes to `reset` when given.
  static vxk::Result<KeyConfig> load_at_startup(const std::filesystem::path& path,
                                                std::optional<yaml::ResetNotice>* reset = nullptr);

  /// The first entry bound to the id (same type, same handle), or null.
  const DeviceInfo* find_device(const InputDeviceId& id) const noexcept;
  DeviceInfo* find_device(const InputDeviceId& id) noexcept;

  /// Appends an entry for a connected device that has none: the next `Index` of its type, its name and
  /// permanent id, no assignment, except the 19 default keys for the first keyboard. Writes nothing.
  void add_device(const InputDeviceId& id, const vxk::input::InputSystem& input_system);

  /// Binds the devices of this frame's events to entries: by handle, else by permanent id, else adopting
  /// the id of an entry of the same instrument (same text before "--->"), else a new entry. An event whose
  /// device is no longer connected is skipped. Writes nothing.
  void update_device_map(std::span<const InputEvent> events, const vxk::input::InputSystem& input_system);

  /// Whether every event comes from a device bound to an entry already, so that `update_device_map` would
  /// change nothing. Allocates nothing.
  bool binds_devices_of(std::span<const InputEvent> events) const noexcept;

  /// The drum type assigned to a key of a bound device; `Unknown` otherwise. Allocates nothing.
  DrumsInputType drums_input_type_of(const InputEventKey& key) const noexcept;

  /// Gives `Find` its default keyboard key (F3) unless some key already plays it or F3 is taken on the
  /// first keyboard entry (warned); without a keyboard entry one is appended holding that key alone.
  void add_default_find_key();

 private:
  void add_device(const InputDeviceId& id, const std::unordered_map<InputDeviceId, vxk::input::InputDevice>& devices);
};

}  // namespace zorvan_core::stored::key_config::v007
