/*
 * Ties input events to stored device entries and looks up which drum input a key plays.
 * `update_device_map` goes first: it binds an event's device to an entry by handle, permanent id
 * or instrument, or adds a new entry. `drums_input_type_of` then finds the entry through
 * `find_device`, which knows only the type and the handle of this run. New entries take their
 * number from `next_device_index`, so that must be up to date before one is added.
 */
#include "stored/key_config/v007/key_config.hpp"

#include <algorithm>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/input/raw_input.hpp>

namespace zorvan_core::stored::key_config::v007 {

using vxk::input::InputDevice;

// The codes are compared with an event's `packed_key`. The map runs from key to input, so several
// keys may share one input: 67 and 32 both play Bass.
const std::unordered_map<std::uint64_t, DrumsInputType>& DefaultKeyboardAssign() {
  using D = DrumsInputType;
  static const std::unordered_map<std::uint64_t, DrumsInputType> table = {
      {81, D::LeftCrash},
      {65, D::HiHat_Open},
      {90, D::HiHat_Close},
      {83, D::HiHat_Foot},
      {88, D::Snare},
      {67, D::Bass},
      {32, D::Bass},
      {86, D::Tom1},
      {66, D::Tom2},
      {78, D::Tom3},
      {77, D::RightCrash},
      {75, D::Ride},
      {19, D::Pause_Resume},
      {33, D::SeekForward},
      {34, D::SeekBackward},
      {36, D::SetLoopSectionStartPart},
      {35, D::SetLoopSectionEndPart},
      {8, D::MoveLoopSectionStartPart},
      {114, D::Find},
  };
  return table;
}

DeviceInfo DeviceInfo::from_v006(const v006::DeviceInfo& old) { return converted(old); }

KeyConfig KeyConfig::default_() { return defaults_with_version(7); }

KeyConfig KeyConfig::from_v006(v006::KeyConfig&& old) { return converted(std::move(old), default_()); }

const DeviceInfo* KeyConfig::find_device(const InputDeviceId& id) const noexcept {
  for (const auto& d : Devices) {
    // Both parts must match. An entry read from the file has handle 0 until `update_device_map`
    // gives it the connected device's handle.
    if (d.Type == id.device_type && d.device_handle == id.device_handle) return &d;
  }
  return nullptr;
}

DeviceInfo* KeyConfig::find_device(const InputDeviceId& id) noexcept {
  // Casting const away is valid because this overload runs only on a non-const object.
  return const_cast<DeviceInfo*>(std::as_const(*this).find_device(id));
}

void KeyConfig::add_device(const InputDeviceId& id, const vxk::input::InputSystem& input_system) {
  add_device(id, input_system.devices());
}

void KeyConfig::add_device(const InputDeviceId& id, const std::unordered_map<InputDeviceId, InputDevice>& devices) {
  // Adding a bound device again changes nothing.
  if (find_device(id)) return;
  const auto connected = devices.find(id);
  // The caller must pass an id that is in `devices`; `update_device_map` checks this before it
  // calls.
  if (connected == devices.end()) vxk::panic("バグ: デバイスが InputSystem に登録されていないぞ！");
  // A type without a counter starts at 0. With stored indexes 0 and 2 the counter is 3: the new
  // entry gets 3, the counter becomes 4, and the gap at 1 is not filled.
  auto [next, inserted] = next_device_index.try_emplace(id.device_type, 0);
  DeviceInfo entry;
  entry.Type = id.device_type;
  entry.Index = next->second;
  next->second = entry.Index + 1;
  entry.Name = vxk::input::sanitize_utf8(connected->second.name);
  entry.PermanentId = vxk::input::sanitize_utf8(connected->second.permanent_id);
  entry.device_handle = id.device_handle;
  // Tested before the entry joins the list, as it would otherwise count itself. Only a keyboard
  // added while the list has none gets the default keys; a second one starts without assignments.
  const bool first_keyboard = id.device_type == InputDeviceType::Keyboard &&
                              std::none_of(Devices.begin(), Devices.end(),
                                           [](const DeviceInfo& d) { return d.Type == InputDeviceType::Keyboard; });
  if (first_keyboard) {
    TypeAssign keys;
    keys.KeyAssigns.insert(DefaultKeyboardAssign().begin(), DefaultKeyboardAssign().end());
    entry.TypeAssigns.emplace(InputEventType::KeyboardKey, std::move(keys));
  }
  // May move the whole vector, so pointers obtained from `find_device` earlier must not be used
  // after this.
  Devices.push_back(std::move(entry));
}

void KeyConfig::update_device_map(std::span<const InputEvent> events, const vxk::input::InputSystem& input_system) {
  if (events.empty()) return;
  // One local copy serves the whole batch, so the check below and `add_device` see the same
  // devices.
  const auto devices = input_system.devices();
  for (const auto& event : events) {
    const InputDeviceId& id = event.key.device_id;
    const auto connected = devices.find(id);
    if (connected == devices.end()) {
      // The device went (a MIDI port unplugged) after its event arrived: nothing to bind it to.
      vxk::log::warn(kLogTarget, "接続されていないデバイスの入力を無視しました。[{}]", id.debug_text());
      continue;
    }
    const std::string& permanent_id = connected->second.permanent_id;
    if (find_device(id)) continue;
    // An entry from an earlier run keeps its assignments and its `Index`; only the handle is
    // renewed.
    const auto same_id = std::find_if(Devices.begin(), Devices.end(),
                                      [&](const DeviceInfo& d) { return d.PermanentId == permanent_id; });
    if (same_id != Devices.end()) {
      same_id->device_handle = id.device_handle;
      continue;
    }
    // The text before the marker is the instrument: a stored "Pad--->Port1" is taken over by a
    // connected "Pad--->Port2". Entries without a marker are passed over, and the first match in
    // list order wins.
    const auto marker = permanent_id.find("--->");
    if (marker != std::string::npos) {
      const std::string_view instrument = std::string_view(permanent_id).substr(0, marker);
      const auto same_instrument = std::find_if(Devices.begin(), Devices.end(), [&](const DeviceInfo& d) {
        const auto m = d.PermanentId.find("--->");
        return m != std::string::npos && std::string_view(d.PermanentId).substr(0, m) == instrument;
      });
      // The handle is not set here, so this event still finds no entry in `drums_input_type_of`. A
      // later event of the device, even in the same batch, matches by permanent id above and sets
      // it.
      if (same_instrument != Devices.end()) {
        // The entry takes the port's new id; the device's next event binds it.
        same_instrument->PermanentId = permanent_id;
        continue;
      }
    }
    add_device(id, devices);
  }
}

// Changes nothing; false means that some event's device has no bound entry yet. An empty span
// gives true.
bool KeyConfig::binds_devices_of(std::span<const InputEvent> events) const noexcept {
  return std::all_of(events.begin(), events.end(),
                     [&](const InputEvent& event) { return find_device(event.key.device_id) != nullptr; });
}

// Device, event type and key code are looked up in turn. A miss at any step gives Unknown, so the
// caller cannot tell an unbound device from an unassigned key.
DrumsInputType KeyConfig::drums_input_type_of(const InputEventKey& key) const noexcept {
  const DeviceInfo* device = find_device(key.device_id);
  if (!device) return DrumsInputType::Unknown;
  const auto assign = device->TypeAssigns.find(key.event_type);
  if (assign == device->TypeAssigns.end()) return DrumsInputType::Unknown;
  const auto type = assign->second.KeyAssigns.find(key.packed_key);
  return type == assign->second.KeyAssigns.end() ? DrumsInputType::Unknown : type->second;
}

void KeyConfig::add_default_find_key() {
  const auto& defaults = DefaultKeyboardAssign();
  const auto default_find = std::find_if(defaults.begin(), defaults.end(),
                                         [](const auto& pair) { return pair.second == DrumsInputType::Find; });
  if (default_find == defaults.end()) vxk::panic("バグ: DefaultKeyboardAssign に Find が未登録だぞ！");
  // Taken from the default table, so the two cannot drift apart; the table gives 114.
  const std::uint64_t key = default_find->first;

  // Find on any device, under any key, is enough: the record is left as it is, and a second call
  // adds nothing.
  for (const auto& device : Devices) {
    for (const auto& [type, assign] : device.TypeAssigns) {
      for (const auto& [code, drum] : assign.KeyAssigns) {
        if (drum == DrumsInputType::Find) return;
      }
    }
  }
  const auto keyboard = std::find_if(Devices.begin(), Devices.end(),
                                     [](const DeviceInfo& d) { return d.Type == InputDeviceType::Keyboard; });
  if (keyboard != Devices.end()) {
    for (const auto& [type, assign] : keyboard->TypeAssigns) {
      // The player's own use of the key wins over the default, whichever event type it is stored
      // under.
      if (assign.KeyAssigns.contains(key)) {
        vxk::log::warn(kLogTarget, "Find の既定の入力キーは既に使用されています。Find への割り当てを省略します。");
        return;
      }
    }
    // The subscripts create the KeyboardKey assignment when the keyboard has none.
    keyboard->TypeAssigns[InputEventType::KeyboardKey].KeyAssigns[key] = DrumsInputType::Find;
    return;
  }
  // Without a keyboard in the list, an entry is made for the first one the system names. Its
  // handle stays 0 until an event from a device with the same permanent id binds it. It holds Find
  // alone, and as it counts as a keyboard, `add_device` gives no default keys to keyboards added
  // later.
  auto [next, inserted] = next_device_index.try_emplace(InputDeviceType::Keyboard, 0);
  DeviceInfo entry;
  entry.Type = InputDeviceType::Keyboard;
  entry.Index = next->second;
  next->second = entry.Index + 1;
  entry.Name = std::string(vxk::input::RawInput::device_type_name(InputDeviceType::Keyboard));
  auto permanent = vxk::input::RawInput::get_device_name(InputDeviceType::Keyboard, 0);
  if (!permanent) vxk::panic("バグ: Keybaord の永続名の取得に失敗したぞ！");
  entry.PermanentId = std::move(*permanent);
  entry.TypeAssigns[InputEventType::KeyboardKey].KeyAssigns[key] = DrumsInputType::Find;
  Devices.push_back(std::move(entry));
}

}  // namespace zorvan_core::stored::key_config::v007
