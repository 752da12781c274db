#pragma once
// GuiSystem: the bridge to the immediate-mode GUI toolkit. It owns the toolkit's context and renderer, keeps
// the input of the current frame, and once per frame runs the GUI components and paints their output
// straight into the current back buffer. Frame thread only (the GL context's thread).
#include <concepts>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/graphics/gui_event.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

struct ImGuiContext;

namespace vxk::graphics {

class GraphicsSystem;

/// The input of one frame, as the window thread collected it.
struct GuiRawInput {
  std::vector<GuiEvent> events;
  /// The area the GUI covers, in back-buffer pixels (from (0, 0) to the buffer's size); none: the design size.
  std::optional<RectF> screen_rect;
  /// The frame's time in seconds on the frame loop's clock; none: one 60th of a second after the last frame.
  std::optional<double> time;
  /// The modifiers held at the end of the frame.
  GuiModifiers modifiers;
  bool has_focus = true;
  std::vector<std::string> dropped_files;
};

/// The text being composed with an input method in the context's current frame ("" when none); a text field
/// that has the keyboard focus shows it at its cursor.
std::string_view gui_ime_preedit(ImGuiContext& context);

/// Notes where the last widget built in the context's current frame lies, under its shown text and its
/// identity, for `GuiSystem::item_rect`.
void gui_note_item(ImGuiContext& context, std::string_view text, std::string_view id);

/// Notes that a text field holds the keyboard in the context's current frame: it has the focus, or takes it
/// in this frame.
void gui_note_text_field_keys(ImGuiContext& context);

/// Notes that a text field the keyboard can type into is shown in the context's current frame.
void gui_note_text_field_shown(ImGuiContext& context);

/// Notes the characters of a text shown in the context's current frame that the font atlas has no glyph for:
/// the GUI system adds them to the atlas after the frame (from the text font or the symbol font). The widgets
/// note every text they show.
void gui_note_text(ImGuiContext& context, std::string_view text);

/// Text as the GUI's fonts show it: the pictographs outside the basic plane that the font atlas holds (the
/// folder chooser's place icons) are swapped for the stand-ins they are stored under.
std::string gui_display_text(std::string_view text);

/// Anything the GUI shows: builds its windows and widgets for this frame with the toolkit's context.
class GuiComponent {
 public:
  virtual ~GuiComponent() = default;
  virtual void ui(ImGuiContext& context) = 0;
};

/// A component as `GuiSystem::run` takes it: shared, behind its own lock, locked only while its `ui` runs.
class GuiComponentRef {
 public:
  template <std::derived_from<GuiComponent> T>
  GuiComponentRef(std::shared_ptr<MutexEx<T>> component)  // NOLINT: implicit by design
      : component_(component), ui_(&call_ui<T>) {}

  void ui(ImGuiContext& context) const { ui_(component_.get(), context); }
  /// Which component it is (the same object gives the same identity).
  const void* identity() const { return component_.get(); }

 private:
  template <class T>
  static void call_ui(const void* component, ImGuiContext& context) {
    auto guard = static_cast<const MutexEx<T>*>(component)->lock();
    guard->ui(context);
  }

  std::shared_ptr<const void> component_;
  void (*ui_)(const void*, ImGuiContext&);
};

/// When the glyphs of the GUI's fonts are drawn: during `create`, or on a thread of their own while the
/// program goes on (the GUI then shows nothing until they are ready).
enum class GuiFontBuild : std::uint8_t { Now, Background };

class GuiSystem {
 public:
  /// Creates the toolkit's context with `font` (TrueType bytes that live as long as the program, used in place)
  /// installed under the name "ja" as the font of all text at every size the dialogs use, and the renderer on
  /// the graphics system's device. `symbols` (TrueType bytes, optional) fills in the arrows, marks and
  /// pictographs `font` lacks. Bytes that are no TrueType font fail here, also with a background build.
  static Result<GuiSystem> create(const RwLockEx<GraphicsSystem>& graphics, std::span<const std::uint8_t> font,
                                  std::span<const std::uint8_t> symbols = {},
                                  GuiFontBuild font_build = GuiFontBuild::Now);

  GuiSystem(GuiSystem&&) noexcept;
  GuiSystem& operator=(GuiSystem&&) noexcept;
  /// Releases the renderer's GPU objects and the context (on the frame thread).
  ~GuiSystem();

  /// Replaces the stored input (the previous one is discarded).
  void set_raw_input(GuiRawInput input);

  /// Runs one GUI frame with a copy of the stored input (so without a new `set_raw_input` the next frame sees
  /// the same input again), calling every component's `ui` in order, and paints the output over the current
  /// back buffer. A failed paint is returned; the next frame runs normally. Until the fonts of a background
  /// build are ready a frame does nothing (it never waits for them); a build that failed fails every frame.
  Result<void> run(const RwLockEx<GraphicsSystem>& graphics, std::span<const GuiComponentRef> components);

  ImGuiContext& context() const;
  /// Whether the fonts are built and the GUI draws.
  bool fonts_ready() const;

  /// The text the last frames copied or cut out of a text field (a copy or cut event with its key), once;
  /// the frame loop hands it to the desktop's clipboard.
  std::optional<std::string> take_copied_text();

  /// Whether the GUI frame run with the input stored last had a text field holding the keyboard: while one does,
  /// every key it can use is its own, and the frame loop keeps the keyboard's presses from the game behind.
  bool text_field_has_keys() const;

  /// When a frame last showed anything (a window or a widget); none before the first.
  std::optional<std::chrono::steady_clock::time_point> last_shown() const;

  /// Where the last GUI frame put the widget with this identity or shown text (the first one noted), in
  /// back-buffer pixels; none when no such widget was built. Lets a test point at a button as a player would.
  std::optional<RectF> item_rect(std::string_view name) const;

 private:
  struct Impl;
  explicit GuiSystem(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vxk::graphics
