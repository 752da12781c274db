#include "stage05_settings/input_assign_dialog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/gui_widgets.hpp>
#include <vxk/src/input/key.hpp>

namespace zorvan_stages::stage05_settings {
namespace {

constexpr std::uint64_t kEnterKey = 13;
constexpr std::uint64_t kEscapeKey = 27;
// The controller of the hi-hat foot pedal.
constexpr std::uint8_t kPedalController = 4;
// Frames the navigation waits at most for a taken key's release.
constexpr int kMaxHeldFrames = 120;

// The widgets the focus moves between, in reading order (the order Tab goes); `kAssigned` is the selected pad's
// list of inputs.
constexpr int kListen = 0;
constexpr int kAssign = 1;
constexpr int kPad = 2;
constexpr int kAssigned = 3;
constexpr int kRemove = 4;
constexpr int kDeleteAll = 5;
constexpr int kPedalReset = 6;
constexpr int kReset = 7;
constexpr int kOk = 8;
constexpr int kCancel = 9;

// The columns (inputs, pads, pedal) side by side, the closing row below them at the right: Reset under the pad
// column, Ok and Cancel under the pedal's. Each arrow goes to the widget seen in that direction (the toolkit would
// pick the nearest widget across the columns).
std::vector<vxk::graphics::GuiFocusArrows> layout_arrows() {
  constexpr int kStay = vxk::graphics::GuiFocusArrows::kStay;
  return {
      {kListen, kStay, kAssign, kPad, kReset},
      {kAssign, kListen, kPad, kPad, kReset},
      {kPad, kAssign, kPedalReset, kStay, kAssigned},
      {kAssigned, kAssign, kPedalReset, kPad, kRemove},
      {kRemove, kAssign, kDeleteAll, kAssigned, kReset},
      {kDeleteAll, kRemove, kPedalReset, kAssigned, kReset},
      {kPedalReset, kPad, kStay, kStay, kOk},
      {kReset, kStay, kOk, kDeleteAll, kStay},
      {kOk, kReset, kCancel, kPedalReset, kStay},
      {kCancel, kOk, kStay, kPedalReset, kStay},
  };
}

std::uint8_t stored_pedal_limit(std::uint32_t value) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 127));
}

std::vector<DrumsInputType> selectable_pads() {
  std::vector<DrumsInputType> pads;
  for (std::size_t v = 1; v < vxk::input::kDrumsInputTypeNames.size(); ++v) {
    const auto pad = static_cast<DrumsInputType>(v);
    if (pad != DrumsInputType::HiHat_Control) pads.push_back(pad);
  }
  return pads;
}

}  // namespace

InputRow InputRow::new_(InputDeviceType device_type, std::uint32_t device_index, InputEventType event_type,
                        std::uint64_t key) {
  InputRow row;
  row.text = fmt::format("{}[{}], {}", vxk::input::name_of(event_type), device_index,
                         vxk::input::InputEventKey::key_name(event_type, key));
  row.key = key;
  row.device_index = device_index;
  row.device_type = device_type;
  row.event_type = event_type;
  return row;
}

bool InputRow::same_input(const InputRow& other) const noexcept {
  return device_index == other.device_index && event_type == other.event_type && key == other.key;
}

std::string InputRow::shown(const zorvan_resources::MessageCatalog& catalog, std::string_view language) const {
  const std::string device(catalog.get_text(language, fmt::format("入力種別_{}", vxk::input::name_of(event_type))));
  std::string what;
  switch (event_type) {
    case InputEventType::KeyboardKey:
    case InputEventType::MouseButton: {
      const auto code = static_cast<std::uint16_t>(key & 0xFFFF);
      what = vxk::input::get_virtual_key_info(code).display_name;
      if (what.empty()) what = std::to_string(code);
      break;
    }
    // Channels as the kits and their manuals count them, from 1.
    case InputEventType::MidiInNote:
      what = fmt::format("{} {} (ch.{})", catalog.get_text(language, "入力割り当て_ノート"), key & 0xFF,
                         ((key >> 8) & 0xFF) + 1);
      break;
    case InputEventType::MidiInControlChange:
      what = fmt::format("CC {} (ch.{})", key & 0xFF, ((key >> 8) & 0xFF) + 1);
      break;
    case InputEventType::HidKey: what = vxk::input::InputEventKey::key_name(event_type, key); break;
    case InputEventType::Unknown: return device;
  }
  return fmt::format("{} {}: {}", device, std::uint64_t{device_index} + 1, what);
}

std::string drums_input_name(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                             DrumsInputType pad) {
  return std::string(catalog.get_text(language, fmt::format("パッド名_{}", vxk::input::name_of(pad))));
}

InputAssignDialog::InputAssignDialog(const zorvan_core::app_context::AppContext& context)
    : InputAssignDialog(*context.key_config, context.locale_name, context.message_catalog) {}

InputAssignDialog::InputAssignDialog(const vxk::RwLockEx<KeyConfig>& key_config, std::string language,
                                     std::weak_ptr<const zorvan_resources::MessageCatalog> catalog)
    : pads(selectable_pads()), language(std::move(language)), catalog(std::move(catalog)) {
  {
    const auto stored = key_config.read();
    pedal_min = stored_pedal_limit(stored->FootPedalMin);
    pedal_max = stored_pedal_limit(stored->FootPedalMax);
  }
  live_rows.assign(row_limit, InputRow::new_(InputDeviceType::Unknown, 0, InputEventType::Unknown, 0));
  load_assignments(key_config);
  focus_.set_arrows(layout_arrows());
  focus_.focus(kListen);
}

void InputAssignDialog::load_assignments(const vxk::RwLockEx<KeyConfig>& key_config) {
  std::map<DrumsInputType, std::vector<InputRow>> loaded;
  {
    const auto stored = key_config.read();
    for (const auto& device : stored->Devices) {
      for (const auto& [event_type, type_assign] : device.TypeAssigns) {
        for (const auto& [key, pad] : type_assign.KeyAssigns) {
          loaded[pad].push_back(InputRow::new_(device.Type, device.Index, event_type, key));
        }
      }
    }
  }
  assignments = std::move(loaded);
  // The rows are new: a row chosen before would name another input.
  chosen_assigned.reset();
}

void InputAssignDialog::listen(bool on) {
  listening = on;
  if (on) {
    // Waiting for a new input: Enter now asks for that one to be assigned, not an older one.
    last_input.reset();
    add_requested = false;
    hold_frames_ = 0;
    held_key_.reset();
  }
}

void InputAssignDialog::feed_input(const vxk::RwLockEx<KeyConfig>& key_config, std::span<const InputEvent> events) {
  if (hold_frames_ > 0) --hold_frames_;
  // A release that never comes (the window lost the keyboard) holds the navigation back a while only.
  if (held_key_ && ++held_frames_ > kMaxHeldFrames) held_key_.reset();
  const auto stored = key_config.read();
  for (const InputEvent& e : events) {
    if (e.key.event_type == InputEventType::MidiInControlChange) {
      // The pedal's raw value, not its position: the position is already scaled by the stored limits.
      if (e.controller == kPedalController) {
        pedal_current = std::min<std::uint8_t>(e.control_value, 127);
        pedal_measured = true;
        // Every reading counts, also those between two drawn frames.
        pedal_max = std::max(pedal_max, pedal_current);
        pedal_min = std::min(pedal_min, pedal_current);
      }
      continue;
    }
    const bool keyboard = e.key.device_id.device_type == InputDeviceType::Keyboard;
    if (keyboard && held_key_ == e.key.packed_key && e.state == vxk::input::InputState::Released) {
      // The key taken is let go: the GUI has had its press; it navigates again after one more frame.
      held_key_.reset();
      hold_frames_ = 1;
    }
    if (e.key.device_id.device_type == InputDeviceType::Mouse || e.state == vxk::input::InputState::Released) continue;
    if (keyboard && e.key.packed_key == kEscapeKey) {
      if (listening) {
        // Until the key is let go: its press may reach the GUI a frame later, where it would cancel. The GUI
        // lets go of the focus on Escape: it comes back to Listen.
        listen(false);
        hold_frames_ = 1;
        held_key_ = kEscapeKey;
        held_frames_ = 0;
        focus_.focus(kListen);
      } else if (!pad_menu_open && navigating()) {
        result = InputAssignResult::Cancel;
      }
      continue;
    }
    // Navigating, the keys and pads move the focus: none of them is an input.
    if (!listening) continue;
    if (keyboard && e.key.packed_key == kEnterKey) {
      add_requested = true;
      continue;
    }
    const auto* device = stored->find_device(e.key.device_id);
    if (device == nullptr) continue;
    InputRow row = InputRow::new_(device->Type, device->Index, e.key.event_type, e.key.packed_key);
    live_rows.push_back(row);
    while (live_rows.size() > row_limit) live_rows.erase(live_rows.begin());
    if (e.state != vxk::input::InputState::Pressed) continue;
    last_input = std::move(row);
    // The press taken reaches the GUI in this frame or the next: it moves nothing.
    listen(false);
    hold_frames_ = 1;
    if (keyboard) {
      held_key_ = e.key.packed_key;
      held_frames_ = 0;
    }
    focus_.focus(kAssign);
  }
}

void InputAssignDialog::assign_last_input() {
  if (!last_input) return;
  add_requested = false;
  for (auto& [pad, rows] : assignments) {
    std::erase_if(rows, [&](const InputRow& r) { return r.same_input(*last_input); });
  }
  auto& rows = assignments[pads[selected_pad]];
  rows.push_back(*last_input);
  // The rows after the one taken out have moved up: the chosen row would name another input.
  chosen_assigned.reset();
}

void InputAssignDialog::delete_all() {
  assignments.erase(pads[selected_pad]);
  chosen_assigned.reset();
}

std::span<const InputRow> InputAssignDialog::assigned_rows() const {
  const auto entry = assignments.find(pads[selected_pad]);
  if (entry == assignments.end()) return {};
  return entry->second;
}

void InputAssignDialog::remove_chosen() {
  const auto entry = assignments.find(pads[selected_pad]);
  if (!chosen_assigned || entry == assignments.end() || *chosen_assigned >= entry->second.size()) return;
  entry->second.erase(entry->second.begin() + static_cast<std::ptrdiff_t>(*chosen_assigned));
  chosen_assigned.reset();
}

void InputAssignDialog::select_pad(std::size_t index) {
  if (index >= pads.size()) return;
  if (index != selected_pad) {
    chosen_assigned.reset();
    focus_.forget(kAssigned);
  }
  selected_pad = index;
}

void InputAssignDialog::reset_pedal_max() {
  if (pedal_measured) pedal_max = pedal_current;
}

std::optional<DrumsInputType> InputAssignDialog::assigned_pad(const InputRow& row) const {
  for (const auto& [pad, rows] : assignments) {
    if (pad == DrumsInputType::Unknown) continue;
    for (const auto& r : rows) {
      if (r.same_input(row)) return pad;
    }
  }
  return std::nullopt;
}

void InputAssignDialog::write_back(KeyConfig& key_config) const {
  auto devices = key_config.Devices;
  for (auto& device : devices) device.TypeAssigns.clear();
  for (const auto& [pad, rows] : assignments) {
    for (const auto& row : rows) {
      const auto device = std::find_if(devices.begin(), devices.end(), [&](const auto& d) {
        return d.Type == row.device_type && d.Index == row.device_index;
      });
      if (device == devices.end()) vxk::panic("バグ: 不正なデバイスインデックスがあるぞ！");
      device->TypeAssigns[row.event_type].KeyAssigns[row.key] = pad;
    }
  }
  key_config.Devices = std::move(devices);
  if (pedal_measured) {
    key_config.FootPedalMin = pedal_min;
    key_config.FootPedalMax = pedal_max;
  }
}

namespace {

using vxk::graphics::GuiAreaFrame;
using vxk::graphics::GuiColor;
using vxk::graphics::GuiThemeColor;
using vxk::graphics::GuiUi;
using vxk::graphics::SizeF;

constexpr SizeF kWindowSize{1500.0f, 900.0f};
constexpr float kColumnsHeight = 800.0f;
constexpr float kBodyText = 20.0f;
constexpr float kListText = 15.0f;
constexpr float kListRowHeight = 26.0f;
constexpr float kFrameMargin = 15.0f;
constexpr float kMinButtonWidth = 150.0f;
constexpr GuiColor kOpaqueWhite{255, 255, 255, 255};
constexpr GuiColor kLightBlue{173, 216, 230, 255};
constexpr GuiColor kBlue{0, 0, 255, 255};
constexpr GuiColor kBlack{0, 0, 0, 255};
// Listening: an amber row with dark ink, and a dark amber note below it (on the light panel).
constexpr GuiColor kListeningFill{255, 206, 120, 255};
constexpr GuiColor kListeningInk{60, 30, 0, 255};
constexpr GuiColor kListeningText{150, 80, 0, 255};
constexpr float kGaugeWidth = 150.0f;
constexpr float kGaugeHeight = 450.0f;
constexpr float kGaugeTop = 20.0f;

GuiAreaFrame white_frame() {
  GuiAreaFrame frame;
  frame.inner_margin = kFrameMargin;
  frame.fill = kOpaqueWhite;
  return frame;
}

// The catalog's text for `key` in the dialog's language.
std::string text(const InputAssignDialog& dialog, std::string_view key) {
  return std::string(vxk::upgrade_weak_or_panic(dialog.catalog)->get_text(dialog.language, key));
}

}  // namespace

std::string InputAssignDialog::pad_name(const zorvan_resources::MessageCatalog& texts, DrumsInputType pad) const {
  return drums_input_name(texts, language, pad);
}

std::string InputAssignDialog::row_text(const zorvan_resources::MessageCatalog& texts, const InputRow& row) const {
  if (const auto pad = assigned_pad(row))
    return fmt::format("{} ({})", row.shown(texts, language), pad_name(texts, *pad));
  return row.shown(texts, language);
}

void InputAssignDialog::show(ImGuiContext& context) {
  const auto texts = vxk::upgrade_weak_or_panic(catalog);
  GuiUi ui(context);
  vxk::graphics::GuiWindowOptions window;
  window.title = texts->get_text(language, "SETTINGS_入力割り当て_タイトル");
  window.title_bar = true;
  window.size = kWindowSize;
  window.navigation = navigating();
  // Escape from the kit's cancel pad (the keyboard's comes through the feed too): cancels, unless it closes the
  // pad list's pop-up.
  if (navigating() && !pad_menu_open && ui.take_key_press(vxk::graphics::GuiKey::Escape)) {
    result = InputAssignResult::Cancel;
  }
  if (ui.begin_window(window)) {
    // Tab and the arrows move the focus only while the keys drive the widgets, and not in the pad list's pop-up.
    focus_.begin(ui, navigating() && !pad_menu_open, navigating());
    ui.set_text_size(kBodyText);
    // The button row keeps its height; the columns take the rest, up to their 800 points.
    const float buttons_height = ui.interaction_height();
    const float columns_height = std::min(kColumnsHeight, ui.available().height - buttons_height - ui.item_spacing_y());
    ui.begin_area("columns", {ui.available().width, columns_height}, {});
    show_columns(ui);
    ui.end_area();
    const std::array<std::string_view, 3> buttons{texts->get_text(language, "キャンセル"),
                                                  texts->get_text(language, "Ok"),
                                                  texts->get_text(language, "リセット")};
    static constexpr std::array kRow{kCancel, kOk, kReset};
    const auto clicked = ui.buttons_right_to_left(buttons, kMinButtonWidth, {}, false, focus_.row_focus(kRow));
    if (clicked) {
      static constexpr std::array kResults{InputAssignResult::Cancel, InputAssignResult::Ok, InputAssignResult::Reset};
      result = kResults[*clicked];
    }
    focus_.row(ui, kRow);
    focus_.end();
  }
  ui.end_window();
}

void InputAssignDialog::show_columns(GuiUi& ui) {
  const float spacing = ui.item_spacing_x();
  const float width = ui.available().width - 2.0f * spacing;
  const float height = ui.available().height;
  GuiAreaFrame frame;
  frame.inner_margin = kFrameMargin;
  frame.stroke_width = 1.0f;
  frame.stroke = ui.theme_color(GuiThemeColor::WidgetStroke);
  frame.corner_radius = 2.0f;
  ui.begin_area("inputs", {width * 0.4f, height}, frame);
  show_input_column(ui);
  ui.end_area();
  ui.same_line();
  ui.begin_area("pads", {width * 0.4f, height}, frame);
  show_pad_column(ui);
  ui.end_area();
  ui.same_line();
  ui.begin_area("pedal", {width * 0.2f, height}, frame);
  show_pedal_column(ui);
  ui.end_area();
}

void InputAssignDialog::show_input_column(GuiUi& ui) {
  const auto texts = vxk::upgrade_weak_or_panic(catalog);
  ui.label(text(*this, "SETTINGS_入力割り当て_入力リスト"));
  ui.wrapped_label(text(*this, "SETTINGS_入力割り当て_入力リスト_説明"));
  ui.space(20.0f);
  GuiAreaFrame list;
  list.inner_margin = kFrameMargin;
  list.fill = vxk::graphics::scale_color(ui.theme_color(GuiThemeColor::PanelFill), 0.95f);
  list.item_spacing = SizeF{ui.item_spacing_x(), 0.0f};
  ui.begin_area("input_list",
                {ui.available().width, kListRowHeight * static_cast<float>(live_rows.size()) + 2.0f * kFrameMargin},
                list);
  ui.set_text_size(kListText);
  for (const InputRow& row : live_rows)
    ui.row_label(row.is_placeholder() ? " " : row_text(*texts, row), kListRowHeight);
  ui.end_area();
  // Listening, the row of the last input turns amber and asks for the press.
  GuiAreaFrame last = white_frame();
  if (listening) last.fill = kListeningFill;
  ui.begin_area("last_input", {ui.available().width, ui.interaction_height() + 2.0f * kFrameMargin}, last);
  show_last_input(ui);
  ui.end_area();
  ui.wrapped_label(text(*this, listening ? "SETTINGS_入力割り当て_入力待ち_説明" : "SETTINGS_入力割り当て_操作中_説明"),
                   listening ? std::optional<GuiColor>(kListeningText) : std::nullopt);
}

void InputAssignDialog::show_last_input(GuiUi& ui) {
  const auto texts = vxk::upgrade_weak_or_panic(catalog);
  const std::string shown = listening    ? text(*this, "SETTINGS_入力割り当て_入力待ち")
                            : last_input ? row_text(*texts, *last_input)
                                         : text(*this, "SETTINGS_入力割り当て_なし");
  ui.align_text_to_frame();
  ui.label(shown, listening ? std::optional<GuiColor>(kListeningInk) : std::nullopt);
  const std::string assign_text = text(*this, "SETTINGS_入力割り当て_割り当て");
  const std::string listen_text =
      text(*this, listening ? "SETTINGS_入力割り当て_やめる" : "SETTINGS_入力割り当て_入力を待つ");
  const std::string tip_text = text(*this, "SETTINGS_入力割り当て_割り当て_説明");
  const std::array<std::string_view, 2> buttons{assign_text, listen_text};
  const std::array<std::string_view, 2> tips{tip_text, {}};
  // Given once the keys drive the widgets again (the press just taken has reached the GUI).
  static constexpr std::array kRow{kAssign, kListen};
  const auto clicked = ui.buttons_right_to_left(buttons, 0.0f, tips, true, focus_.row_focus(kRow));
  focus_.row(ui, kRow);
  if (clicked == 1) {
    listen(!listening);
    // Stopped with the pointer: the focus stays where it was.
    if (!listening) hold_frames_ = 1;
  }
  if (last_input && (clicked == 0 || add_requested)) assign_last_input();
}

void InputAssignDialog::show_pad_column(GuiUi& ui) {
  const auto texts = vxk::upgrade_weak_or_panic(catalog);
  ui.label(text(*this, "SETTINGS_入力割り当て_パッドリスト"));
  ui.wrapped_label(text(*this, "SETTINGS_入力割り当て_パッドリスト_説明"));
  ui.space(20.0f);
  ui.label(text(*this, "SETTINGS_入力割り当て_パッド"));
  pad_menu_open = ui.begin_combo("pad", pad_name(*texts, pads[selected_pad]), 700.0f);
  if (!pad_menu_open) focus_.item(ui, kPad);
  if (pad_menu_open) {
    const bool appearing = ui.window_appearing();
    for (std::size_t i = 0; i < pads.size(); ++i) {
      const auto click = ui.selectable(pad_name(*texts, pads[i]), i == selected_pad, "pad" + std::to_string(i));
      if (click.clicked) {
        select_pad(i);
        // Chosen from the keyboard or the kit: the next step is to listen for its input.
        if (click.from_navigation) focus_.focus(kListen);
      }
      // The list opens on the pad chosen so far.
      if (appearing && i == selected_pad) ui.take_focus();
    }
    ui.end_combo();
  }
  ui.space(20.0f);
  ui.label(text(*this, "SETTINGS_入力割り当て_割り当てられている入力"));
  ui.separator(6.0f);
  // Room below the list for its delete button.
  const float button_height = ui.interaction_height() + ui.item_spacing_y();
  ui.begin_area("assigned", {ui.available().width, ui.available().height - button_height}, white_frame(), true);
  show_assigned_list(ui);
  ui.end_area();
  if (ui.button(text(*this, "削除"), 0.0f, "remove")) remove_chosen();
  focus_.item(ui, kRemove);
  ui.same_line();
  if (ui.button(text(*this, "SETTINGS_入力割り当て_すべて削除"), 0.0f, "delete_all")) delete_all();
  focus_.item(ui, kDeleteAll);
}

void InputAssignDialog::show_assigned_list(GuiUi& ui) {
  const auto texts = vxk::upgrade_weak_or_panic(catalog);
  const auto entry = assignments.find(pads[selected_pad]);
  if (entry == assignments.end()) {
    ui.row_label(fmt::format("({})", text(*this, "SETTINGS_入力割り当て_なし")), ui.interaction_height());
    return;
  }
  // Each input a row the keys and the kit reach: a press chooses it for Remove.
  for (std::size_t i = 0; i < entry->second.size(); ++i) {
    const auto click =
        ui.selectable(entry->second[i].shown(*texts, language), chosen_assigned == i, "assigned" + std::to_string(i));
    if (click.clicked) chosen_assigned = i;
    // Tab comes back to the row chosen for Remove.
    focus_.item(ui, kAssigned, chosen_assigned == i);
  }
}

void InputAssignDialog::show_pedal_column(GuiUi& ui) {
  ui.label(text(*this, "SETTINGS_入力割り当て_ペダル開度"));
  ui.wrapped_label(text(*this, "SETTINGS_入力割り当て_ペダル開度_説明"));
  GuiAreaFrame canvas;
  canvas.inner_margin = 2.0f;
  canvas.fill = ui.theme_color(GuiThemeColor::ExtremeBackground);
  canvas.stroke_width = 1.0f;
  canvas.stroke = ui.theme_color(GuiThemeColor::WindowStroke);
  canvas.corner_radius = 2.0f;
  ui.begin_area("gauge", {ui.available().width, kGaugeTop + kGaugeHeight + 4.0f + 16.0f}, canvas);
  paint_pedal_gauge(ui);
  ui.end_area();
  show_pedal_values(ui);
}

void InputAssignDialog::paint_pedal_gauge(GuiUi& ui) const {
  const auto at = ui.cursor();
  const float left = at.x + (ui.available().width - kGaugeWidth) * 0.5f;
  const float top = at.y + kGaugeTop;
  const float bottom = top + kGaugeHeight;
  const auto y = [&](std::uint8_t v) { return std::max(top, bottom - static_cast<float>(v) * kGaugeHeight / 127.0f); };
  const vxk::graphics::RectF gauge{left, top, left + kGaugeWidth, bottom};
  ui.fill_rect(gauge, kOpaqueWhite);
  ui.fill_rect({left, y(pedal_max), left + kGaugeWidth, y(pedal_min)}, kLightBlue);
  ui.fill_rect({left + 10.0f, y(pedal_current), left + kGaugeWidth - 10.0f, bottom}, kBlue);
  ui.stroke_rect(gauge, 2.0f, kBlack);
}

void InputAssignDialog::show_pedal_values(GuiUi& ui) {
  const std::string reset_text = text(*this, "リセット");
  const std::array<std::string_view, 1> reset{reset_text};
  const float width = ui.button_width(reset[0]);
  ui.set_cursor_x(std::max(0.0f, (ui.available().width - width) * 0.5f));
  if (ui.button(reset[0], 0.0f, "pedal_reset")) reset_pedal_max();
  focus_.item(ui, kPedalReset);
  ui.begin_grid("pedal_values", 2, 100.0f, true);
  pedal_value_grid(ui);
  ui.end_grid();
}

void InputAssignDialog::pedal_value_grid(GuiUi& ui) const {
  const std::array<std::pair<std::string_view, std::uint8_t>, 3> rows{{{"SETTINGS_入力割り当て_最大値", pedal_max},
                                                                       {"SETTINGS_入力割り当て_現在値", pedal_current},
                                                                       {"SETTINGS_入力割り当て_最小値", pedal_min}}};
  for (const auto& [caption, value] : rows) {
    ui.next_cell();
    ui.label("  " + text(*this, caption));
    ui.next_cell();
    ui.label(fmt::format("{}/127", value));
  }
}

}  // namespace zorvan_stages::stage05_settings
