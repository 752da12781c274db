/*
 * Turns SDL events into raw input records, and those records into input events grouped by device.
 * An event passes through get_raw_input_data on the window thread to become a record;
 * handle_raw_input then finds or creates the device by its permanent name and lets it append
 * events until take_events moves them out. Game devices live in a process-wide registry behind a
 * mutex, which the static functions share with the record conversion. A device must have been
 * opened through its added event before its buttons, name or capabilities can be looked up.
 * Records come out only after register_devices has been given a window.
 */
#include "input/raw_input.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/window_private.hpp"
#include "input/raw_input_device.hpp"
#include "input/sdl_input.hpp"
#include "sync/mutex_ex.hpp"

namespace vxk::input {
namespace {

constexpr std::string_view kTarget = "vxk::input::raw_input";

// Bytes of the classic record header and payloads, kept in `size` for whoever inspects records.
constexpr std::uint32_t kHeaderSize = 24;
constexpr std::uint32_t kMouseSize = 24;
constexpr std::uint32_t kKeyboardSize = 16;
// A HID record counts this header plus its report, so a pad with 12 buttons gives 24 + 8 + 2 = 34
// bytes.
constexpr std::uint32_t kHidHeaderSize = 8;

// A game device opened on the window thread. Entries stay after the device is removed, so records still
// queued for it keep their names.
struct Joystick {
  // Null once the device is removed; the entry itself stays, so code that needs a live device
  // tests this pointer and not just the presence of the key.
  SDL_Joystick* joystick = nullptr;
  std::string guid;
  // Lowest number not used by another open device with the same GUID; it becomes the last part of
  // the permanent name.
  std::uint32_t ordinal = 0;
  std::string permanent_name;
  // Fixed at opening; it sets the length of `held` and the button range that records and
  // capabilities accept.
  std::uint16_t buttons = 0;
  // The buttons held now, as the report bit field.
  std::vector<std::uint8_t> held;
};

// Keyed by SDL's instance id, which is new for each plugging, so a replugged device gets a second
// entry beside its old one.
struct Registry {
  std::map<SDL_JoystickID, Joystick> joysticks;
  bool subsystem_started = false;
};

// The registry is built on first use and reached only through a lock. Take the guard once per
// function, as the callers here do, and keep it for as long as an entry's reference is in use.
MutexEx<Registry>& registry() {
  static MutexEx<Registry> r;
  return r;
}

// Whether a window receives input records now.
std::atomic<bool> g_registered{false};

// Shifted by one because instance ids start at 0 while handle 0 stands for the keyboard and mouse:
// instance 0 becomes handle 1.
std::uint64_t handle_of(SDL_JoystickID instance) { return static_cast<std::uint64_t>(instance) + 1; }

// Inverse of handle_of. Handle 0 and anything above the largest id plus one give nothing, so the
// narrowing cast below cannot wrap: handle 1 gives instance 0.
std::optional<SDL_JoystickID> instance_of(std::uint64_t handle) {
  if (handle == 0 || handle > static_cast<std::uint64_t>(std::numeric_limits<SDL_JoystickID>::max()) + 1) {
    return std::nullopt;
  }
  return static_cast<SDL_JoystickID>(handle - 1);
}

// One bit per button, rounded up to whole bytes and never less than one: 0 buttons give 1 byte, 8
// give 1, 12 give (12 + 7) / 8 = 2. The sum is made in 32 bits, so 65535 buttons do not overflow
// it.
std::uint16_t report_length(std::uint16_t buttons) {
  return static_cast<std::uint16_t>(std::max<std::uint32_t>(1, (std::uint32_t{buttons} + 7) / 8));
}

// Takes a device index, which is valid only for the moment and shifts as devices come and go;
// everything stored is keyed by the instance id instead. The guard is held from the check to the
// insertion, so no other thread sees a half-registered device.
void open_joystick(int device_index) {
  const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device_index);
  auto r = registry().lock();
  if (instance >= 0) {
    const auto known = r->joysticks.find(instance);
    // SDL counts openings, and a second one would need a second close, while close_joystick closes
    // only once.
    if (known != r->joysticks.end() && known->second.joystick != nullptr) return;
  }
  SDL_Joystick* joystick = SDL_JoystickOpen(device_index);
  if (!joystick) {
    log::error(kTarget, "SDL_JoystickOpen: {}", SDL_GetError());
    return;
  }
  Joystick j;
  j.joystick = joystick;
  // A GUID string has 32 hexadecimal digits and a terminating zero.
  std::array<char, 33> guid{};
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid.data(), static_cast<int>(guid.size()));
  j.guid = guid.data();
  // Identical devices are told apart by their place among the connected ones, which survives replugging.
  std::set<std::uint32_t> taken;
  // Only open devices block a number. With two identical pads at 0 and 1, unplugging the first
  // frees 0, and the next identical pad gets 0 and so the same permanent name.
  for (const auto& [id, other] : r->joysticks) {
    if (other.joystick != nullptr && other.guid == j.guid) taken.insert(other.ordinal);
  }
  while (taken.contains(j.ordinal)) ++j.ordinal;
  j.permanent_name = fmt::format("HID#{}#{}", j.guid, j.ordinal);
  j.buttons = static_cast<std::uint16_t>(std::clamp(SDL_JoystickNumButtons(joystick), 0, 65535));
  // Sized here once, so the button records can index it after checking only the button number.
  j.held.assign(report_length(j.buttons), 0);
  const char* name = SDL_JoystickName(joystick);
  log::debug(kTarget, "ゲームデバイスを開きました。[{}] {}", j.permanent_name, sanitize_utf8(name ? name : ""));
  r->joysticks[SDL_JoystickInstanceID(joystick)] = std::move(j);
}

// Closes a removed device. Buttons it still held are let go by a last report listing none, so that no key
// stays down after the device has gone.
std::optional<RsRawInput> close_joystick(SDL_JoystickID instance) {
  auto r = registry().lock();
  const auto found = r->joysticks.find(instance);
  // An unknown or already closed device yields nothing, which also keeps a repeated removal from
  // closing it twice.
  if (found == r->joysticks.end() || found->second.joystick == nullptr) return std::nullopt;
  Joystick& j = found->second;
  SDL_JoystickClose(j.joystick);
  j.joystick = nullptr;
  // Must be read before the bits are cleared on the next line; the record below then copies the
  // cleared field.
  const bool held = std::any_of(j.held.begin(), j.held.end(), [](std::uint8_t b) { return b != 0; });
  std::fill(j.held.begin(), j.held.end(), 0);
  if (!held) return std::nullopt;
  RsRawInput record;
  record.kind = RIM_TYPEHID;
  record.device = handle_of(instance);
  record.hid_report_size = static_cast<std::uint32_t>(j.held.size());
  record.hid_report_count = 1;
  record.hid_reports = j.held;
  record.size = kHeaderSize + kHidHeaderSize + record.hid_report_size;
  return record;
}

// Updates the held bits and reports the whole field, not just the changed button, because a report
// lists everything that is pressed. Events for unopened or closed devices give nothing.
std::optional<RsRawInput> joystick_button_record(const SDL_JoyButtonEvent& e) {
  auto r = registry().lock();
  const auto found = r->joysticks.find(e.which);
  if (found == r->joysticks.end() || found->second.joystick == nullptr) return std::nullopt;
  Joystick& j = found->second;
  // Keeps the index below inside `held`, whose length was derived from this same count.
  if (e.button >= j.buttons) return std::nullopt;
  // Button 10 is bit 10 % 8 = 2 of byte 10 / 8 = 1, so the mask is 0x04.
  const auto bit = static_cast<std::uint8_t>(1u << (e.button % 8));
  if (e.state == SDL_PRESSED) {
    j.held[e.button / 8] |= bit;
  } else {
    j.held[e.button / 8] &= static_cast<std::uint8_t>(~bit);
  }
  RsRawInput record;
  record.kind = RIM_TYPEHID;
  record.device = handle_of(e.which);
  record.hid_report_size = static_cast<std::uint32_t>(j.held.size());
  record.hid_report_count = 1;
  record.hid_reports = j.held;
  record.size = kHeaderSize + kHidHeaderSize + record.hid_report_size;
  return record;
}

}  // namespace

// Tries the layout's letter first, then the position, then a table. On a French layout the key at
// the US Q position has keycode `a` and gives 'A'. The order matters: testing the position first
// would give 'Q'.
std::uint16_t virtual_key_of(SDL_Scancode scancode, SDL_Keycode keycode) {
  // Letters follow the layout, like the system's virtual keys.
  if (keycode >= SDLK_a && keycode <= SDLK_z) return static_cast<std::uint16_t>('A' + (keycode - SDLK_a));
  // Reached for layouts whose keys yield no Latin letter, such as Cyrillic ones; the key then
  // counts as the US letter at its place.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return static_cast<std::uint16_t>('A' + (scancode - SDL_SCANCODE_A));
  }
  // SDL places 0 after 9, both here and on the keypad, so the two zeros cannot join these ranges
  // and stand in the table.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    return static_cast<std::uint16_t>('1' + (scancode - SDL_SCANCODE_1));
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return static_cast<std::uint16_t>(0x70 + (scancode - SDL_SCANCODE_F1));
  }
  // SDL numbers F13 to F24 in a block apart from F1 to F12, while the virtual keys run on: F12 is
  // 0x70 + 11 = 0x7B and F13 is 0x7C.
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
    return static_cast<std::uint16_t>(0x7C + (scancode - SDL_SCANCODE_F13));
  }
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
    return static_cast<std::uint16_t>(0x61 + (scancode - SDL_SCANCODE_KP_1));
  }
  // Every other key by its position (the US layout's names of the punctuation keys).
  static const std::map<SDL_Scancode, std::uint16_t> kByPosition = {
      {SDL_SCANCODE_0, '0'},
      {SDL_SCANCODE_RETURN, 0x0D},
      {SDL_SCANCODE_RETURN2, 0x0D},
      {SDL_SCANCODE_KP_ENTER, 0x0D},
      {SDL_SCANCODE_ESCAPE, 0x1B},
      {SDL_SCANCODE_BACKSPACE, 0x08},
      {SDL_SCANCODE_TAB, 0x09},
      {SDL_SCANCODE_SPACE, 0x20},
      {SDL_SCANCODE_MINUS, 0xBD},
      {SDL_SCANCODE_EQUALS, 0xBB},
      {SDL_SCANCODE_LEFTBRACKET, 0xDB},
      {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
      {SDL_SCANCODE_BACKSLASH, 0xDC},
      {SDL_SCANCODE_NONUSHASH, 0xDC},
      {SDL_SCANCODE_SEMICOLON, 0xBA},
      {SDL_SCANCODE_APOSTROPHE, 0xDE},
      {SDL_SCANCODE_GRAVE, 0xC0},
      {SDL_SCANCODE_COMMA, 0xBC},
      {SDL_SCANCODE_PERIOD, 0xBE},
      {SDL_SCANCODE_SLASH, 0xBF},
      {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
      {SDL_SCANCODE_INTERNATIONAL1, 0xE2},
      {SDL_SCANCODE_INTERNATIONAL2, 0xF2},
      {SDL_SCANCODE_INTERNATIONAL3, 0xDC},
      {SDL_SCANCODE_INTERNATIONAL4, 0x1C},
      {SDL_SCANCODE_INTERNATIONAL5, 0x1D},
      {SDL_SCANCODE_LANG1, 0x15},
      {SDL_SCANCODE_LANG2, 0x19},
      {SDL_SCANCODE_CAPSLOCK, 0x14},
      {SDL_SCANCODE_PRINTSCREEN, 0x2C},
      {SDL_SCANCODE_SCROLLLOCK, 0x91},
      {SDL_SCANCODE_PAUSE, 0x13},
      {SDL_SCANCODE_INSERT, 0x2D},
      {SDL_SCANCODE_HOME, 0x24},
      {SDL_SCANCODE_PAGEUP, 0x21},
      {SDL_SCANCODE_DELETE, 0x2E},
      {SDL_SCANCODE_END, 0x23},
      {SDL_SCANCODE_PAGEDOWN, 0x22},
      {SDL_SCANCODE_RIGHT, 0x27},
      {SDL_SCANCODE_LEFT, 0x25},
      {SDL_SCANCODE_DOWN, 0x28},
      {SDL_SCANCODE_UP, 0x26},
      {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
      {SDL_SCANCODE_KP_DIVIDE, 0x6F},
      {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
      {SDL_SCANCODE_KP_MINUS, 0x6D},
      {SDL_SCANCODE_KP_PLUS, 0x6B},
      {SDL_SCANCODE_KP_0, 0x60},
      {SDL_SCANCODE_KP_PERIOD, 0x6E},
      {SDL_SCANCODE_KP_COMMA, 0x6C},
      {SDL_SCANCODE_SEPARATOR, 0x6C},
      {SDL_SCANCODE_APPLICATION, 0x5D},
      {SDL_SCANCODE_MENU, 0x5D},
      {SDL_SCANCODE_EXECUTE, 0x2B},
      {SDL_SCANCODE_HELP, 0x2F},
      {SDL_SCANCODE_SELECT, 0x29},
      {SDL_SCANCODE_CANCEL, 0x03},
      {SDL_SCANCODE_CLEAR, 0x0C},
      {SDL_SCANCODE_CRSEL, 0xF7},
      {SDL_SCANCODE_EXSEL, 0xF8},
      {SDL_SCANCODE_LCTRL, 0x11},
      {SDL_SCANCODE_RCTRL, 0x11},
      {SDL_SCANCODE_LSHIFT, 0x10},
      {SDL_SCANCODE_RSHIFT, 0x10},
      {SDL_SCANCODE_LALT, 0x12},
      {SDL_SCANCODE_RALT, 0x12},
      {SDL_SCANCODE_LGUI, 0x5B},
      {SDL_SCANCODE_RGUI, 0x5C},
      {SDL_SCANCODE_MUTE, 0xAD},
      {SDL_SCANCODE_VOLUMEUP, 0xAF},
      {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
      {SDL_SCANCODE_AUDIONEXT, 0xB0},
      {SDL_SCANCODE_AUDIOPREV, 0xB1},
      {SDL_SCANCODE_AUDIOSTOP, 0xB2},
      {SDL_SCANCODE_AUDIOPLAY, 0xB3},
      {SDL_SCANCODE_AUDIOMUTE, 0xAD},
      {SDL_SCANCODE_MEDIASELECT, 0xB5},
      {SDL_SCANCODE_MAIL, 0xB4},
      {SDL_SCANCODE_AC_SEARCH, 0xAA},
      {SDL_SCANCODE_AC_HOME, 0xAC},
      {SDL_SCANCODE_AC_BACK, 0xA6},
      {SDL_SCANCODE_AC_FORWARD, 0xA7},
      {SDL_SCANCODE_AC_STOP, 0xA9},
      {SDL_SCANCODE_STOP, 0xA9},
      {SDL_SCANCODE_AC_REFRESH, 0xA8},
      {SDL_SCANCODE_AC_BOOKMARKS, 0xAB},
      {SDL_SCANCODE_SLEEP, 0x5F},
      {SDL_SCANCODE_APP1, 0xB6},
      {SDL_SCANCODE_APP2, 0xB7},
  };
  // Keys missing from the table all share 0xFF; in a keyboard record only the make code still
  // tells them apart.
  const auto found = kByPosition.find(scancode);
  return found == kByPosition.end() ? std::uint16_t{0xFF} : found->second;
}

// Not a pure conversion: the joystick cases open and close devices and change their held bits, so
// each event should pass through here once and in order. Keyboard and mouse cases touch no shared
// state.
std::optional<RsRawInput> rs_raw_input_from_sdl(const SDL_Event& e) {
  RsRawInput record;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      record.kind = RIM_TYPEKEYBOARD;
      record.size = kHeaderSize + kKeyboardSize;
      // This is SDL's scancode number, which follows the USB keyboard usages, not a PC keyboard's
      // scan code.
      record.keyboard.make_code = static_cast<std::uint16_t>(e.key.keysym.scancode);
      record.keyboard.vkey = virtual_key_of(e.key.keysym.scancode, e.key.keysym.sym);
      // Automatic repeats are make records like the first press.
      record.keyboard.flags = e.type == SDL_KEYUP ? RI_KEY_BREAK : 0;
      record.keyboard.message = e.type == SDL_KEYUP ? core::wm::WM_KEYUP : core::wm::WM_KEYDOWN;
      return record;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      std::uint16_t flag = 0;
      // A button outside these five leaves the flag at 0, and the record still goes out.
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: flag = down ? RI_MOUSE_LEFT_BUTTON_DOWN : RI_MOUSE_LEFT_BUTTON_UP; break;
        case SDL_BUTTON_RIGHT: flag = down ? RI_MOUSE_RIGHT_BUTTON_DOWN : RI_MOUSE_RIGHT_BUTTON_UP; break;
        case SDL_BUTTON_MIDDLE: flag = down ? RI_MOUSE_MIDDLE_BUTTON_DOWN : RI_MOUSE_MIDDLE_BUTTON_UP; break;
        case SDL_BUTTON_X1: flag = down ? RI_MOUSE_BUTTON_4_DOWN : RI_MOUSE_BUTTON_4_UP; break;
        case SDL_BUTTON_X2: flag = down ? RI_MOUSE_BUTTON_5_DOWN : RI_MOUSE_BUTTON_5_UP; break;
        default: break;
      }
      record.kind = RIM_TYPEMOUSE;
      record.size = kHeaderSize + kMouseSize;
      record.mouse.button_flags = flag;
      return record;
    }
    case SDL_MOUSEMOTION:
      record.kind = RIM_TYPEMOUSE;
      record.size = kHeaderSize + kMouseSize;
      record.mouse.last_x = e.motion.xrel;
      record.mouse.last_y = e.motion.yrel;
      return record;
    case SDL_MOUSEWHEEL:
      record.kind = RIM_TYPEMOUSE;
      record.size = kHeaderSize + kMouseSize;
      record.mouse.button_flags = RI_MOUSE_WHEEL;
      // One notch is 120 units. A notch towards the user has y = -1, stored as 65416, which is
      // -120 when read back as a signed 16-bit number.
      record.mouse.button_data = static_cast<std::uint16_t>(e.wheel.y * 120);
      return record;
    // `which` is a device index for an added device but an instance id for a removed one, so the
    // two cases must not share a lookup.
    case SDL_JOYDEVICEADDED: open_joystick(e.jdevice.which); return std::nullopt;
    case SDL_JOYDEVICEREMOVED: return close_joystick(e.jdevice.which);
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: return joystick_button_record(e.jbutton);
    default: return std::nullopt;
  }
}

// Constructor and destructor are defined here because the header only declares RawInputDevice, and
// destroying the device list needs the complete type.
RawInput::RawInput() = default;
RawInput::~RawInput() = default;

Result<void> RawInput::register_devices(core::WindowHandle window) {
  if (disposed_) panic_disposed();
  if (!window) {
    // Only the delivery of records stops; the subsystem keeps running and open devices stay open,
    // so a later window can register without a new start.
    g_registered = false;
    return {};
  }
  // Started once for the process: devices that are already plugged in then report themselves as added. The
  // start looks at every device node, so it runs with no guard held.
  if (!registry().lock()->subsystem_started) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
      // SDL's error text is taken at once, before another SDL call could replace it.
      Error err(hresult::E_FAIL, SDL_GetError());
      log::error(kTarget, "SDL_InitSubSystem: {}", err);
      return fail(std::move(err));
    }
    SDL_JoystickEventState(SDL_ENABLE);
    // Set only after a successful start, so a failed call can simply be tried again.
    registry().lock()->subsystem_started = true;
  }
  g_registered = true;
  return {};
}

std::optional<RsRawInput> RawInput::get_raw_input_data(const core::WindowMessage& message) {
  if (message.msg != core::wm::WM_INPUT) return std::nullopt;
  const SDL_Event* e = core::native_event(message);
  if (!e) return std::nullopt;
  // Game devices are opened and closed whatever happens to their records.
  auto record = rs_raw_input_from_sdl(*e);
  // Tested after the conversion, so held buttons also stay current while no window is registered,
  // and a button let go in that time does not show up in the next report.
  if (!g_registered) return std::nullopt;
  return record;
}

Result<std::string> RawInput::get_device_name(InputDeviceType type, std::uint64_t handle) {
  if (type == InputDeviceType::Keyboard) return std::string("Keyboard");
  if (type == InputDeviceType::Mouse) return std::string("Mouse");
  // A removed device still has its entry and so its name, which lets records queued before the
  // removal find their device.
  if (const auto instance = instance_of(handle)) {
    auto r = registry().lock();
    const auto found = r->joysticks.find(*instance);
    if (found != r->joysticks.end()) return found->second.permanent_name;
  }
  Error err(hresult::E_HANDLE, fmt::format("不明なデバイスです。(handle {})", handle));
  log::error(kTarget, "SDL_JoystickFromInstanceID: {}", err);
  return fail(std::move(err));
}

std::string_view RawInput::device_type_name(InputDeviceType type) {
  switch (type) {
    case InputDeviceType::Keyboard: return "Keyboard";
    case InputDeviceType::Mouse: return "Mouse";
    default: return "HID";
  }
}

// Rebuilds the capabilities from the stored button count, without asking SDL; removed devices are
// still answered for.
Result<HidDeviceCaps> RawInput::get_device_caps(std::uint64_t handle) {
  if (const auto instance = instance_of(handle)) {
    auto r = registry().lock();
    const auto found = r->joysticks.find(*instance);
    if (found != r->joysticks.end()) {
      HidDeviceCaps caps;
      caps.input_report_byte_length = report_length(found->second.buttons);
      // With 12 buttons, usages 1 to 12 map to data indexes 0 to 11. A device with no buttons gets
      // no range, since 0 - 1 would turn into 65535 as the last index.
      if (found->second.buttons > 0) {
        caps.button_caps.push_back(HidButtonCaps{kHidButtonUsagePage, true, 1, found->second.buttons, 0,
                                                 static_cast<std::uint16_t>(found->second.buttons - 1)});
      }
      return caps;
    }
  }
  return fail(hresult::E_HANDLE, fmt::format("不明なデバイスです。(handle {})", handle));
}

// Groups by permanent name and not by handle, so a replugged pad that comes back under the same
// name continues its earlier device despite its new handle.
void RawInput::handle_raw_input(const RsRawInput& input, double time) {
  if (disposed_) panic_disposed();
  InputDeviceType type = InputDeviceType::Unknown;
  std::uint64_t handle = input.device;
  switch (input.kind) {
    case RIM_TYPEMOUSE:
      type = InputDeviceType::Mouse;
      // All mice count as one device, and so do all keyboards: the record's own handle is dropped.
      handle = 0;
      break;
    case RIM_TYPEKEYBOARD:
      type = InputDeviceType::Keyboard;
      handle = 0;
      break;
    case RIM_TYPEHID: type = InputDeviceType::HID; break;
    default: break;
  }
  auto name = get_device_name(type, handle);
  if (!name) {
    log::error(kTarget, "デバイス永続名の生成に失敗しました。{}", name.error());
    // The record is dropped, as there is no name under which to file its events.
    return;
  }
  // The returned pointer stays good when the list grows, because the list holds owning pointers
  // and the devices themselves do not move.
  const auto find = [&]() -> RawInputDevice* {
    for (auto& device : devices_) {
      if (device->device().permanent_id == *name) return device.get();
    }
    return nullptr;
  };
  if (RawInputDevice* device = find()) {
    device->handle_record(input, time, events_);
    return;
  }
  const std::string_view type_name = device_type_name(type);
  devices_.push_back(std::make_unique<RawInputDevice>(type, input.kind, handle, std::string(type_name), *name));
  log::info(kTarget, "RawInputデバイスが追加されました。[{}({})]", type_name, *name);
  // Succeeds when the new device reports the name it was given as its permanent id, the same
  // comparison later records rely on.
  if (RawInputDevice* device = find()) {
    device->handle_record(input, time, events_);
    return;
  }
  log::error(kTarget, "新しい RawInput デバイスの登録に失敗しました。");
}

// Swapping hands the whole buffer to the caller without copying events and leaves the list empty,
// so no event is given out twice.
std::vector<InputEvent> RawInput::take_events() {
  if (disposed_) panic_disposed();
  std::vector<InputEvent> out;
  out.swap(events_);
  // The list keeps its room for the next frame.
  events_.reserve(out.capacity());
  return out;
}

// Returns copies, so the caller's list does not follow later changes. Unlike the event functions,
// it may be called after disposal.
std::vector<InputDevice> RawInput::device_list() const {
  std::vector<InputDevice> out;
  out.reserve(devices_.size());
  for (const auto& device : devices_) out.push_back(device->device());
  return out;
}

}  // namespace vxk::input
