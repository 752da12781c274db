#pragma once
// InputAssignDialog: the window in which the player assigns device inputs (keyboard keys, HID buttons, MIDI
// notes) to the drum pads and commands, and measures the travel of the hi-hat foot pedal. It works on a copy
// of the key assignment: the settings stage feeds it each frame's input, reads its result and, on Ok, writes
// the copy back into `KeyConfig` (`write_back`) and saves the file.
//
// It is either navigating or listening, and shows which. Navigating, the keys and the kit's menu pads move the
// focus and press the buttons, and no input is taken. "Listen" makes it listen: the next press of a key, pad
// or button becomes the last input (Enter asks for it to be assigned at once, Escape stops listening), and
// the dialog navigates again with the focus on the assign button. The press that was taken moves nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vxk/src/graphics/gui_widgets.hpp>
#include <vxk/src/input/input_device.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages_common/src/gui_host_entity.hpp>

namespace zorvan_stages::stage05_settings {

using vxk::input::DrumsInputType;
using vxk::input::InputDeviceType;
using vxk::input::InputEvent;
using vxk::input::InputEventType;
using KeyConfig = zorvan_core::stored::key_config::KeyConfig;

/// One input as the dialog shows and stores it.
struct InputRow {
  /// "{event type}[{device index}], {key name}", e.g. "MidiInNote[0], ch.9, note.36".
  std::string text;
  /// The packed key code of the input.
  std::uint64_t key = 0;
  /// `Index` of the key assignment's device entry the input came from.
  std::uint32_t device_index = 0;
  InputDeviceType device_type = InputDeviceType::Unknown;
  /// `Unknown` marks a placeholder row.
  InputEventType event_type = InputEventType::Unknown;

  /// A row and its text.
  static InputRow new_(InputDeviceType device_type, std::uint32_t device_index, InputEventType event_type,
                       std::uint64_t key);

  /// The row as the player reads it, in the catalog's language: "Keyboard 1: J", "MIDI 1: note 36 (ch.10)".
  std::string shown(const zorvan_resources::MessageCatalog& catalog, std::string_view language) const;

  /// Whether both rows denote one input: equal device index, event type and key (the device type is not
  /// compared).
  bool same_input(const InputRow& other) const noexcept;
  bool is_placeholder() const noexcept { return event_type == InputEventType::Unknown; }

  friend bool operator==(const InputRow&, const InputRow&) = default;
};

/// What the player decided; the stage acts on it and sets `Reset` back to `None`.
enum class InputAssignResult : std::uint8_t { None = 0, Ok = 1, Cancel = 2, Reset = 3 };

class InputAssignDialog final : public zorvan_stages_common::GuiDialog {
 public:
  /// The number of rows of the live input list.
  static constexpr std::size_t kRowLimit = 16;

  /// The dialog as it opens: the stored pedal limits, the selectable pads, 16 placeholder rows, the
  /// application's language and catalog, and the assignments of `KeyConfig` (`load_assignments`).
  explicit InputAssignDialog(const zorvan_core::app_context::AppContext& context);
  /// The same from its parts (tests).
  InputAssignDialog(const vxk::RwLockEx<KeyConfig>& key_config, std::string language,
                    std::weak_ptr<const zorvan_resources::MessageCatalog> catalog);

  /// The live input list, oldest first; always `row_limit` rows, placeholders filling it until that many
  /// inputs have come.
  std::vector<InputRow> live_rows;
  /// The pads offered: every `DrumsInputType` in value order except `Unknown` and `HiHat_Control`.
  std::vector<DrumsInputType> pads;
  std::string language;
  /// The last pressed input.
  std::optional<InputRow> last_input;
  /// The edited key assignment; a pad absent from the map has no inputs, an empty list is kept as it is.
  std::map<DrumsInputType, std::vector<InputRow>> assignments;
  std::weak_ptr<const zorvan_resources::MessageCatalog> catalog;
  std::size_t row_limit = kRowLimit;
  /// Index into `pads` of the pad being edited.
  std::size_t selected_pad = 0;
  /// Set by an Enter press: the add action runs as soon as there is a last input.
  bool add_requested = false;
  InputAssignResult result = InputAssignResult::None;
  /// The hi-hat pedal's last raw controller value (0..127); 70 until the pedal sends one.
  std::uint8_t pedal_current = 70;
  /// The measured range, starting from the stored `FootPedalMax` and `FootPedalMin`. Only raw controller
  /// values of the pedal widen it, so that confirming never stores positions already scaled by these limits.
  std::uint8_t pedal_max = 0;
  std::uint8_t pedal_min = 0;
  /// Whether the pedal sent a value while the dialog was open; without one the stored limits are kept.
  bool pedal_measured = false;
  /// Taking the next press as the last input (true), or navigating.
  bool listening = false;
  /// Whether the pad list's pop-up was open in the last frame: Escape then closes it, not the dialog.
  bool pad_menu_open = false;

  /// Starts or stops listening.
  void listen(bool on);
  /// Whether keys and the kit's menu pads drive the dialog's widgets now: not while listening, nor until the
  /// press it took has reached the GUI and been let go.
  bool navigating() const noexcept { return !listening && hold_frames_ == 0 && !held_key_; }
  /// Replaces `assignments` by those of the key assignment (every device entry, event type and key,
  /// `Unknown` and `HiHat_Control` included). The live list, last input, selected pad and pedal range stay.
  void load_assignments(const vxk::RwLockEx<KeyConfig>& key_config);

  /// One frame's input events: takes the pedal's raw controller values (widening the measured range). Navigating,
  /// Escape cancels (or closes the pad list's pop-up) and nothing else is taken. Listening, Enter sets
  /// `add_requested`, Escape stops listening, and the first press of a known device that is not a mouse button
  /// or a controller change is listed and becomes `last_input`, which ends listening.
  void feed_input(const vxk::RwLockEx<KeyConfig>& key_config, std::span<const InputEvent> events);

  /// The add action: moves `last_input` to the end of the selected pad's inputs, removing it from every
  /// other pad; clears `add_requested`. Nothing without a last input (the request then stays).
  void assign_last_input();
  /// Removes the selected pad's entry with all its inputs.
  void delete_all();
  /// The inputs of the selected pad as its list shows them (none without an entry).
  std::span<const InputRow> assigned_rows() const;
  /// The row of the selected pad's list chosen for Remove (a press on it); none until one is chosen, and again
  /// after Remove or when another pad is chosen.
  std::optional<std::size_t> chosen_assigned;
  /// Remove: takes the chosen input off the selected pad (its entry stays, maybe empty).
  void remove_chosen();
  /// Chooses the pad at `index` of `pads`: its list starts with no row chosen (and the focus on its first).
  void select_pad(std::size_t index);
  /// The pedal reset: the maximum restarts from the current value (only once the pedal has sent one).
  void reset_pedal_max();
  /// The pad (not `Unknown`) that the input is assigned to, for the "(pad)" after a row.
  std::optional<DrumsInputType> assigned_pad(const InputRow& row) const;

  /// Ok: every device entry of `key_config` keeps its identity and gets the assignments of this dialog
  /// (an input whose device entry is missing stops the program); the pedal limits become the measured
  /// range when the pedal was measured, else stay as stored.
  void write_back(KeyConfig& key_config) const;

  void show(ImGuiContext& context) override;

 private:
  void show_columns(vxk::graphics::GuiUi& ui);
  void show_input_column(vxk::graphics::GuiUi& ui);
  void show_last_input(vxk::graphics::GuiUi& ui);
  void show_pad_column(vxk::graphics::GuiUi& ui);
  void show_assigned_list(vxk::graphics::GuiUi& ui);
  void show_pedal_column(vxk::graphics::GuiUi& ui);
  void paint_pedal_gauge(vxk::graphics::GuiUi& ui) const;
  void show_pedal_values(vxk::graphics::GuiUi& ui);
  void pedal_value_grid(vxk::graphics::GuiUi& ui) const;
  /// A row with the pad it is assigned to, as the player reads it.
  std::string row_text(const zorvan_resources::MessageCatalog& texts, const InputRow& row) const;
  std::string pad_name(const zorvan_resources::MessageCatalog& texts, DrumsInputType pad) const;

  /// Frames the GUI's navigation waits after a press was taken, and the key taken that is still held.
  int hold_frames_ = 0;
  std::optional<std::uint64_t> held_key_;
  int held_frames_ = 0;
  /// The focus over the dialog's widgets, in reading order (the order Tab goes), with the arrows' moves of its
  /// layout.
  vxk::graphics::GuiFocusGroups focus_;
};

/// A drum pad's or command's name for the player, in the catalog's language.
std::string drums_input_name(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                             DrumsInputType pad);

}  // namespace zorvan_stages::stage05_settings
