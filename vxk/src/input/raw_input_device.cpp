/*
 * Turns raw mouse, keyboard and HID records into input events appended to the caller's list. The
 * kind given at construction picks the path: mouse and keyboard records convert on their own with
 * no memory of earlier ones, while HID reports are compared with stored button states. For that
 * path the constructor reads the capabilities and enters their buttons as released, so the first
 * report gives events only for buttons it lists. Each report is decoded to data indices, which the
 * capabilities map to buttons.
 */
#include "input/raw_input_device.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/platform.hpp"

namespace vxk::input {
namespace {

constexpr std::string_view kTarget = "vxk::input::raw_input_device";

}  // namespace

// The virtual keys are the Windows codes for mouse buttons; 3 is absent because it is VK_CANCEL,
// not a button. The table is built on the first call and shared by all devices.
const std::map<std::uint16_t, MouseButtonTransition>& RawInputDevice::mouse_button_transitions() {
  static const std::map<std::uint16_t, MouseButtonTransition> table = {
      {RI_MOUSE_LEFT_BUTTON_DOWN, {1, InputState::Pressed}},   {RI_MOUSE_LEFT_BUTTON_UP, {1, InputState::Released}},
      {RI_MOUSE_RIGHT_BUTTON_DOWN, {2, InputState::Pressed}},  {RI_MOUSE_RIGHT_BUTTON_UP, {2, InputState::Released}},
      {RI_MOUSE_MIDDLE_BUTTON_DOWN, {4, InputState::Pressed}}, {RI_MOUSE_MIDDLE_BUTTON_UP, {4, InputState::Released}},
      {RI_MOUSE_BUTTON_4_DOWN, {5, InputState::Pressed}},      {RI_MOUSE_BUTTON_4_UP, {5, InputState::Released}},
      {RI_MOUSE_BUTTON_5_DOWN, {6, InputState::Pressed}},      {RI_MOUSE_BUTTON_5_UP, {6, InputState::Released}},
  };
  return table;
}

RawInputDevice::RawInputDevice(InputDeviceType device_type, std::uint32_t kind, std::uint64_t handle, std::string name,
                               std::string permanent_name)
    : device_{std::move(name), std::move(permanent_name), InputDeviceId{device_type, handle}},
      kind_(kind),
      button_states_(std::make_unique<RwLockEx<std::map<HidButton, bool>>>()) {
  auto caps = RawInput::get_device_caps(handle);
  if (!caps) {
    // The keyboard and mouse devices (handle 0) have no capabilities; only a game device's miss is news.
    if (handle != 0 && handle != ~std::uint64_t{0}) {
      log::error(kTarget, "SDL_JoystickFromInstanceID: {}", caps.error());
    }
    return;
  }
  caps_ = std::move(*caps);
  auto states = button_states_->write();
  for (const auto& cap : caps_->button_caps) {
    if (cap.is_range) {
      // The 32-bit counter can step past 65535, so a range ending there still terminates. With
      // data_index_min 4 and usage_min 1, index 6 becomes usage 3.
      for (std::uint32_t index = cap.data_index_min; index <= cap.data_index_max; ++index) {
        const auto usage = static_cast<std::uint16_t>(cap.usage_min + (index - cap.data_index_min));
        (*states)[HidButton{cap.usage_page, usage}] = false;
      }
    } else {
      (*states)[HidButton{cap.usage_page, cap.usage_min}] = false;
    }
  }
}

void RawInputDevice::handle_record(const RsRawInput& record, double time, std::vector<InputEvent>& events) {
  // The device's own kind decides, not record.kind, so the caller must pass records that belong to
  // this device.
  switch (kind_) {
    case RIM_TYPEMOUSE: handle_mouse(record, time, events); return;
    case RIM_TYPEKEYBOARD: handle_keyboard(record, time, events); return;
    case RIM_TYPEHID: handle_hid(record, time, events); return;
    default: return;
  }
}

void RawInputDevice::handle_mouse(const RsRawInput& record, double time, std::vector<InputEvent>& events) const {
  // The whole flag word is looked up: no change, a wheel movement or several changes at once give nothing.
  const auto& table = mouse_button_transitions();
  const auto row = table.find(record.mouse.button_flags);
  if (row == table.end()) return;
  InputEvent e;
  e.key = InputEventKey{InputEventType::MouseButton, device_.id, row->second.virtual_key};
  e.key_code = row->second.virtual_key;
  e.time = time;
  e.state = row->second.state;
  events.push_back(e);
}

void RawInputDevice::handle_keyboard(const RsRawInput& record, double time, std::vector<InputEvent>& events) const {
  InputEvent e;
  e.key = InputEventKey{InputEventType::KeyboardKey, device_.id, record.keyboard.vkey};
  e.key_code = record.keyboard.vkey;
  e.time = time;
  e.state = (record.keyboard.flags & RI_KEY_BREAK) != 0 ? InputState::Released : InputState::Pressed;
  // A trace event, off unless tracing is on: keystrokes stay out of the log file.
  VXK_Etw_Logger::rawinput("keyboard", e.key.debug_text());
  events.push_back(e);
}

// Reads caps_ without a check, so call it only once caps_ is known to be set, as handle_hid does.
std::optional<HidButton> RawInputDevice::button_of(std::uint16_t data_index) const {
  for (const auto& cap : caps_->button_caps) {
    if (cap.is_range) {
      if (data_index >= cap.data_index_min && data_index <= cap.data_index_max) {
        return HidButton{cap.usage_page, static_cast<std::uint16_t>(cap.usage_min + (data_index - cap.data_index_min))};
      }
    } else if (data_index == cap.data_index_min) {
      return HidButton{cap.usage_page, cap.usage_min};
    }
  }
  return std::nullopt;
}

void RawInputDevice::handle_hid(const RsRawInput& record, double time, std::vector<InputEvent>& events) {
  if (!caps_) return;
  auto states = button_states_->write();
  const std::size_t size = record.hid_report_size;
  for (std::uint32_t i = 0; i < record.hid_report_count; ++i) {
    // A payload shorter than announced ends the loop after the last whole report: with size 8,
    // count 3 and 20 bytes, two reports are handled and the third, needing 24, is not.
    if ((i + 1) * size > record.hid_reports.size()) break;
    // Copied anew for each report, so a button listed in the first report and absent from the
    // second gives Pressed and then Released within one record, both with the same time.
    const std::map<HidButton, bool> previous = *states;
    if (caps_->button_caps.empty()) {
      log::error(kTarget, "HidP_MaxDataListLength: ボタンがありません。");
      continue;
    }
    auto data = hid_get_data(*caps_, std::span(record.hid_reports).subspan(i * size, size));
    if (!data) {
      log::error(kTarget, "HidP_GetData: {}", data.error());
      continue;
    }
    // Cleared only once the report has decoded; clearing before a failure would forget the held
    // buttons, and the next good report would give Pressed for them again.
    for (auto& [button, pressed] : *states) pressed = false;
    // A button counts as pressed exactly when the report lists it; indices of no button are ignored.
    for (const std::uint16_t index : *data) {
      if (const auto button = button_of(index)) (*states)[*button] = true;
    }
    for (const auto& [button, pressed] : *states) {
      const auto before = previous.find(button);
      if (before != previous.end() && before->second == pressed) continue;
      InputEvent e;
      e.key = InputEventKey{InputEventType::HidKey, device_.id, pack_hid_key(button.first, button.second)};
      e.hid_usage_page = button.first;
      e.hid_usage = button.second;
      e.time = time;
      e.state = pressed ? InputState::Pressed : InputState::Released;
      events.push_back(e);
    }
  }
}

// Bits count from the lowest of each byte: if byte 1 is 0x05, indices 8 and 10 are listed. Bytes
// beyond input_report_byte_length are ignored.
Result<std::vector<std::uint16_t>> hid_get_data(const HidDeviceCaps& caps, std::span<const std::uint8_t> report) {
  if (report.size() < caps.input_report_byte_length) {
    return fail(hresult::E_INVALIDARG,
                fmt::format("報告の長さが足りません。({} < {})", report.size(), caps.input_report_byte_length));
  }
  std::vector<std::uint16_t> indices;
  // The cap at 65536 bits keeps each index within 16 bits, so the cast below loses nothing.
  const std::size_t bits = std::min<std::size_t>(std::size_t{caps.input_report_byte_length} * 8, 65536);
  for (std::size_t bit = 0; bit < bits; ++bit) {
    if ((report[bit / 8] >> (bit % 8)) & 1) indices.push_back(static_cast<std::uint16_t>(bit));
  }
  return indices;
}

}  // namespace vxk::input
