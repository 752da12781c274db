#pragma once
// GuiUi: the widgets of the immediate-mode GUI as the program's dialogs build their windows with them, for
// code outside this library, which does not see the toolkit. One object per dialog and frame; every call
// works on the context's current window. Lengths are GUI points (one point is one back-buffer pixel).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vxk/src/graphics/device.hpp>
#include <vxk/src/graphics/gui_style.hpp>
#include <vxk/src/graphics/gui_system.hpp>

struct ImGuiContext;

namespace vxk::graphics {

/// A point in screen points (origin top-left, y downwards).
struct GuiPoint {
  float x = 0.0f;
  float y = 0.0f;
};

/// Colours of the theme in force.
/// A direction the arrow keys (or the kit's menu pads) move the focus in.
enum class GuiDirection : std::uint8_t { Left, Right, Up, Down };

enum class GuiThemeColor : std::uint8_t {
  /// Windows and panels.
  PanelFill,
  /// The darkest (light theme: brightest) background: text fields, canvases.
  ExtremeBackground,
  /// Outlines of windows.
  WindowStroke,
  /// Outlines of non-interactive frames and separators.
  WidgetStroke,
  /// Text.
  Text,
};

struct GuiWindowOptions {
  /// The title bar's text (with `title_bar`) and the window's identity.
  std::string_view title;
  bool title_bar = false;
  /// A fixed size; a zero height makes the window as high as its content.
  SizeF size{0.0f, 0.0f};
  /// The smallest size the window takes.
  SizeF min_size{0.0f, 0.0f};
  /// As large as its content (at least `min_size`) instead of `size`.
  bool fit_content = false;
  /// Centred on the screen and not movable.
  bool centred = true;
  /// The dialog frame around the window; none: the toolkit's default window frame.
  std::optional<GuiFrame> frame;
  /// Whether the keys (and the kit's menu pads) move the focus and press the widgets; off while the dialog
  /// takes every press as its own input.
  bool navigation = true;
};

/// The frame of an area: margin, fill, outline and corners.
struct GuiAreaFrame {
  float inner_margin = 0.0f;
  std::optional<GuiColor> fill;
  float stroke_width = 0.0f;
  GuiColor stroke{0, 0, 0, 0};
  float corner_radius = 0.0f;
  /// The gaps between the area's widgets; none: the style's.
  std::optional<SizeF> item_spacing;
};

/// A click on a list entry.
struct GuiClick {
  bool clicked = false;
  bool double_clicked = false;
  /// Ctrl (or Command) was held.
  bool add = false;
  /// Pressed from the keyboard or a drum kit (the focus on it), not with the pointer.
  bool from_navigation = false;
};

class GuiUi {
 public:
  explicit GuiUi(ImGuiContext& context);
  GuiUi(const GuiUi&) = delete;
  GuiUi& operator=(const GuiUi&) = delete;

  /// Whether the key was pressed in this frame without a modifier key; the press is then taken, so no other
  /// widget sees it.
  bool take_key_press(GuiKey key);
  /// Tab (1) or Shift+Tab (-1) pressed in this frame, taken from every widget and from the toolkit's own
  /// Tab, which moves one widget at a time.
  std::optional<int> take_tab();

  /// Starts a window; false when it has nothing to build (`end_window` is still called).
  bool begin_window(const GuiWindowOptions& options);
  void end_window();

  /// An area of a fixed size at the cursor (a zero height: the rest of the window's height), framed, that
  /// scrolls when `scroll` and its content is larger.
  void begin_area(std::string_view id, SizeF size, const GuiAreaFrame& frame, bool scroll = false);
  void end_area();

  /// The text size of the following widgets of the current window or area (the font baked at the nearest
  /// size); ends with it.
  void set_text_size(float size);
  float text_size() const;
  /// The height of a widget with a frame (button, check box, text field) at the current text size.
  float interaction_height() const;

  void label(std::string_view text, std::optional<GuiColor> color = std::nullopt);
  /// The next label on the line sits level with the text of buttons and fields.
  void align_text_to_frame();
  void wrapped_label(std::string_view text, std::optional<GuiColor> color = std::nullopt);
  bool button(std::string_view label, float min_width = 0.0f, std::string_view id = {});
  /// The width `button` takes.
  float button_width(std::string_view label, float min_width = 0.0f) const;
  /// A text shown while the pointer rests on the last widget.
  void tooltip(std::string_view text);
  /// A text line in a row `height` high across the available width, vertically centred.
  void row_label(std::string_view text, float height, std::optional<GuiColor> color = std::nullopt);
  /// Buttons laid out from the right edge leftwards in the given order (the first stands at the right edge),
  /// each at least `min_width` wide, each with its tooltip where one is given; with `same_line` they continue
  /// the current line. The index of the button clicked.
  /// `focus`: the index of the button that takes the keyboard's focus in this frame (`take_focus`).
  std::optional<std::size_t> buttons_right_to_left(std::span<const std::string_view> labels, float min_width,
                                                   std::span<const std::string_view> tooltips = {},
                                                   bool same_line = false, std::optional<std::size_t> focus = {});
  /// The index of the button of the last `buttons_right_to_left` row that has the keyboard's focus.
  std::optional<std::size_t> row_focused() const { return row_focused_; }
  /// The focus move the arrows ask for in this frame (none: no arrow), before the window's widgets.
  std::optional<GuiDirection> focus_move() const;
  /// The same, taken from the toolkit, which then moves no focus: the caller gives the focus to the widget it
  /// chooses (`take_focus`). Call it before the window's widgets.
  std::optional<GuiDirection> take_focus_move();
  /// The last widget built takes the keyboard's (and the kit's) focus, shown, and is scrolled into view.
  void take_focus();
  /// Whether the last widget built has the keyboard's focus.
  bool item_focused() const;
  /// Whether the current window (or pop-up) is shown in this frame for the first time since it was hidden.
  bool window_appearing() const;
  bool checkbox(std::string_view label, bool& value, std::string_view id, std::optional<GuiColor> color = std::nullopt);
  /// A list entry across the available width.
  GuiClick selectable(std::string_view label, bool selected, std::string_view id);
  /// A combo box showing `preview`; true while its pop-up (at most `max_popup_height` high, scrolling) is open:
  /// its entries are `selectable`s, then `end_combo`.
  bool begin_combo(std::string_view id, std::string_view preview, float max_popup_height);
  void end_combo();
  /// A one-line text field editing `text`, `width` wide (negative: the available width less its magnitude),
  /// `height` high at least; with `take_focus` it takes the keyboard focus. While it has the focus, the text
  /// being composed with an input method shows at its cursor. While the frame is driven from a drum kit
  /// (`gui_pad_driven`) the field is edited through an on-screen character picker below it, which takes the
  /// focus, and the field takes the keyboard focus back when the keyboard is used again. True when `text`
  /// changed.
  bool text_field(std::string_view id, std::string& text, float width, float height, bool take_focus);
  /// The on-screen character picker: a grid of character buttons across the available width, a space and a
  /// delete button, and buttons for its pages (Latin letters and digits, hiragana, katakana); the first character is
  /// where the focus starts. True when `text` changed.
  bool character_picker(std::string_view id, std::string& text);
  /// Whether the last widget lost the keyboard focus to Enter in this frame.
  bool confirmed_with_enter() const;

  void space(float height);
  /// The next widget on the same line, `spacing` after the last one (negative: the style's spacing).
  void same_line(float spacing = -1.0f);
  void separator(float spacing = 6.0f);
  /// A grid of `columns` columns at least `min_column_width` wide, centred in the available width when
  /// `centred`; cells are filled in order with `next_cell` before each one.
  void begin_grid(std::string_view id, int columns, float min_column_width, bool centred = false);
  void next_cell();
  void end_grid();

  /// The space left in the current window or area, from the cursor.
  SizeF available() const;
  /// The cursor in screen points, and moving it.
  GuiPoint cursor() const;
  /// Moves the cursor to `x` points from the left edge of the current window's or area's content.
  void set_cursor_x(float x);
  void move_cursor(float dx, float dy);
  float text_width(std::string_view text) const;
  float item_spacing_x() const;
  float item_spacing_y() const;

  /// Painting in the current window, in screen points; rectangles have square corners.
  void fill_rect(const RectF& rect, const GuiColor& color);
  void stroke_rect(const RectF& rect, float width, const GuiColor& color);

  GuiColor theme_color(GuiThemeColor color) const;

 private:
  struct Scope {
    bool font_pushed = false;
    bool frame_pushed = false;
    int style_pushes = 0;
    float text_size = 0.0f;
  };
  void pop_font();

  ImGuiContext& context_;
  std::optional<std::size_t> row_focused_;
  std::vector<Scope> scopes_;
  float text_size_;
  bool enter_confirmed_ = false;
  bool grid_open_ = false;
};

/// Where the arrows take the focus from one of a dialog's groups (`GuiFocusGroups::set_arrows`), as the dialog
/// lays its groups out: another group, `kStay` (the move is used and the focus stays), or `kToolkit` (the
/// toolkit's own navigation, which goes to the nearest widget).
struct GuiFocusArrows {
  static constexpr int kToolkit = -1000000;
  static constexpr int kStay = -1000001;
  int group = 0;
  int left = kToolkit;
  int right = kToolkit;
  int up = kToolkit;
  int down = kToolkit;
};

/// The one focus model of the dialogs, for the keyboard and the kit alike. Tab and Shift+Tab go over a dialog's
/// groups of widgets in the order the eye reads them: each list is one stop, each button or field another. Tab
/// gives the focus to the next group (Shift+Tab the one before, both wrapping), on the group's preferred entry (a
/// list's first chosen one), else the one it had there last, else its first. The arrows follow the toolkit's
/// navigation, or the dialog's layout where it gives one (`set_arrows`): Up and Down move inside a group of
/// several entries (a list) and out of it past its ends; into a group an arrow goes to its first entry from
/// above, its last from below and sideways to its preferred one, else its first; a group with nothing built is
/// passed in the same direction. A dialog keeps one across frames and calls `begin` before its window's widgets,
/// `item` after each widget that can take the focus, and `end` after them.
class GuiFocusGroups {
 public:
  /// `keys`: Tab and the arrows move the focus in this frame (not while the dialog takes the keys as input, nor
  /// while a pop-up of its own has them). `asked`: a focus asked for (`focus`) is given now, else it waits.
  void begin(GuiUi& ui, bool keys = true, bool asked = true);
  /// The last widget built belongs to `group` (numbered in reading order; the numbers need not be dense).
  void item(GuiUi& ui, int group, bool preferred = false);
  /// Before a widget that takes the focus itself (a text field, which must also be made ready for typing):
  /// whether Tab gives `group` the focus in this frame; the move is then used.
  bool take(int group) {
    if (target_group_ != group) return false;
    target_group_.reset();
    return true;
  }
  /// A row of buttons built at once (`GuiUi::buttons_right_to_left`), button i in `groups[i]`: before it, the
  /// index of the button that takes the focus in this frame (the row's `focus`); after it, `row` notes them.
  std::optional<std::size_t> row_focus(std::span<const int> groups);
  void row(const GuiUi& ui, std::span<const int> groups);
  void end();
  /// The focus goes to `group` in the next frame that gives what was asked for, as Tab would give it.
  void focus(int group) { asked_ = group; }
  /// The arrows' moves of the dialog's layout, one entry a group; a group without one is the toolkit's.
  void set_arrows(std::vector<GuiFocusArrows> arrows) { arrows_ = std::move(arrows); }
  /// Forgets where in `group` the focus was and what it held (its entries are others now).
  void forget(int group);
  /// The group with the focus in the last frame.
  std::optional<int> focused() const { return focused_; }

 private:
  struct Group {
    int count = 0;
    std::optional<int> preferred;
  };
  std::vector<std::pair<int, Group>> seen_, now_;
  std::vector<std::pair<int, int>> last_focused_;
  std::vector<GuiFocusArrows> arrows_;
  std::optional<int> focused_, focused_now_, asked_;
  std::optional<int> target_group_;
  int target_item_ = 0;
  static constexpr int kAskedFrames = 4;
  int asked_frames_ = 0;
  Group& group_now(int group);
  /// The group as the last frame built it (none when it built nothing of it).
  const Group* seen(int group) const;
  /// The entry of `group` the focus had last (clamped to what the last frame built).
  std::optional<int> last_item(int group) const;
  /// Where Tab, or an arrow into `group` from the side, puts the focus in it.
  int entry_item(int group, bool as_tab) const;
  /// The arrows' move of this frame, when the dialog's layout takes it: the move is then used.
  void take_arrow(GuiUi& ui);
};

/// A colour with every channel, alpha included, multiplied by `factor` (premultiplied, so the result stays
/// valid).
GuiColor scale_color(const GuiColor& color, float factor);

}  // namespace vxk::graphics
