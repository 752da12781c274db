#pragma once
// GuiHostEntity: brings dialogs of the immediate-mode GUI into a stage's entity tree. Whenever it is drawn it
// runs one GUI frame in which the program's GUI style is applied first and then every registered dialog builds
// its windows. Its owner shows and hides the dialogs by enabling and disabling the host's child record. The
// drum kit's menu actions of the frame move the focus and press the buttons, as the keyboard's keys do.
#include <memory>
#include <utility>
#include <vector>

#include <vxk/src/graphics/gui_style.hpp>
#include <vxk/src/graphics/gui_system.hpp>
#include <vxk/src/input/input_device.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

/// Everything a host can show: builds its windows for the current GUI frame (maybe more than once a frame).
class GuiDialog : public vxk::graphics::GuiComponent {
 public:
  virtual void show(ImGuiContext& context) = 0;
  void ui(ImGuiContext& context) final { show(context); }
};

using GuiDialogRef = vxk::graphics::GuiComponentRef;

/// The program's GUI style, applied at the start of every GUI frame of a host.
class GuiStyleSetter final : public GuiDialog {
 public:
  void show(ImGuiContext& context) override;
  static vxk::graphics::GuiStyleSettings settings();
};

/// Notes for the GUI whether this frame's last press came from the kit or the keyboard, so that the next dialog
/// opens as the player plays (a stage with dialogs calls it every frame, after polling the drum input).
void note_pad_use(AppContext& context);

class GuiHostEntity final : public Widget {
 public:
  GuiHostEntity();

  /// The dialogs shown by this host, in the order they are built each frame; changed by the owner only.
  std::vector<GuiDialogRef> dialogs;
  /// Whether the kit's menu actions drive the dialogs; off where the kit's hits are the dialog's own input.
  bool pad_navigation = true;

  /// Runs one GUI frame: the style setter, then every dialog. An error of the GUI system is the draw's error.
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;

  /// The window frame of the program's dialogs.
  static vxk::graphics::GuiFrame dialog_frame(ImGuiContext& context);

  /// The GUI frame's input from the kit: each new menu action of the drum input as a key's press and release.
  std::vector<vxk::graphics::GuiEvent> pad_events(AppContext& context);

 private:
  std::shared_ptr<vxk::MutexEx<GuiStyleSetter>> style_setter_;
  /// The kit's presses last handed to the GUI: a frame in which the drum input was not polled again shows
  /// the same ones, which are not pressed a second time.
  std::vector<std::pair<vxk::input::InputEvent, zorvan_core::drums_input::MenuAction>> last_presses_;
};

}  // namespace zorvan_stages_common
