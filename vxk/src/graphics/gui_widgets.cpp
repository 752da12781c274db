#include "graphics/gui_widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include "graphics/gui_pad.hpp"

namespace vxk::graphics {
namespace {

ImU32 to_u32(const GuiColor& c) {
  const auto s = straight_color(c);
  return ImGui::ColorConvertFloat4ToU32(ImVec4(s[0], s[1], s[2], s[3]));
}

ImVec4 to_vec4(const GuiColor& c) {
  const auto s = straight_color(c);
  return {s[0], s[1], s[2], s[3]};
}

GuiColor from_vec4(const ImVec4& c) {
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return {byte(c.x * c.w), byte(c.y * c.w), byte(c.z * c.w), byte(c.w)};
}

// A text as it is shown; characters the atlas lacks are noted, so that it has them from the next frame on.
std::string shown_text(std::string_view text) {
  std::string shown = gui_display_text(text);
  gui_note_text(*ImGui::GetCurrentContext(), shown);
  return shown;
}

// A widget's label: its shown text, then its identity.
std::string widget_label(std::string_view text, std::string_view id) {
  std::string label = shown_text(text);
  if (!id.empty()) {
    label += "##";
    label += id;
  }
  return label;
}

// Whether the toolkit would read part of the text as an identity ("##").
bool names_an_id(std::string_view text) { return text.find("##") != std::string_view::npos; }

void label_text(std::string_view text) {
  const std::string shown = shown_text(text);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
}

// Lets the toolkit's text field grow the string it edits.
int resize_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace

GuiColor scale_color(const GuiColor& color, float factor) {
  const auto scale = [&](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v * factor, 0.0f, 255.0f)));
  };
  return {scale(color[0]), scale(color[1]), scale(color[2]), scale(color[3])};
}

GuiUi::GuiUi(ImGuiContext& context) : context_(context) {
  ImGui::SetCurrentContext(&context_);
  text_size_ = ImGui::GetFontSize();
}

bool GuiUi::take_key_press(GuiKey key) {
  ImGuiIO& io = ImGui::GetIO();
  const int index = static_cast<int>(key);
  if (io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) return false;
  if (!ImGui::IsKeyPressed(index, false)) return false;
  // Held from now on as if pressed earlier: no later widget of this frame, nor the next frame, sees a press.
  io.KeysDownDuration[index] = FLT_MIN;
  return true;
}

std::optional<int> GuiUi::take_tab() {
  ImGuiContext& g = context_;
  ImGuiIO& io = g.IO;
  const int index = static_cast<int>(GuiKey::Tab);
  if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0) ImGui::NavMoveRequestCancel();
  if (io.KeyCtrl || io.KeyAlt || io.KeySuper) return std::nullopt;
  if (!ImGui::IsKeyPressed(index, false)) return std::nullopt;
  io.KeysDownDuration[index] = FLT_MIN;
  return io.KeyShift ? -1 : 1;
}

namespace {

// A text field being typed in lets go of the keys as the focus leaves it; a press of the pointer on another
// widget goes on.
void release_text_field() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId) ImGui::ClearActiveID();
}

}  // namespace

void GuiFocusGroups::begin(GuiUi& ui, bool keys, bool asked) {
  now_.clear();
  focused_now_.reset();
  target_group_.reset();
  if (!asked && !keys) return;
  std::optional<int> target;
  if (asked) target = std::exchange(asked_, std::nullopt);
  const std::optional<int> step = keys ? ui.take_tab() : std::nullopt;
  if (!target && step && !seen_.empty()) {
    const auto n = static_cast<int>(seen_.size());
    int at = -1;
    for (int i = 0; i < n; ++i) {
      if (focused_ && seen_[static_cast<std::size_t>(i)].first == *focused_) at = i;
    }
    // From nowhere, Tab starts at the first group and Shift+Tab at the last.
    const int next = at < 0 ? (*step > 0 ? 0 : n - 1) : (at + *step + n) % n;
    target = seen_[static_cast<std::size_t>(next)].first;
  }
  if (target) {
    target_group_ = target;
    target_item_ = entry_item(*target, true);
  } else if (keys && !step) {
    take_arrow(ui);
  }
}

const GuiFocusGroups::Group* GuiFocusGroups::seen(int group) const {
  for (const auto& [id, g] : seen_) {
    if (id == group) return &g;
  }
  return nullptr;
}

std::optional<int> GuiFocusGroups::last_item(int group) const {
  const Group* g = seen(group);
  if (g == nullptr || g->count == 0) return std::nullopt;
  for (const auto& [id, item] : last_focused_) {
    // Its entries since the last frame may be fewer: the nearest one still there.
    if (id == group) return std::min(item, g->count - 1);
  }
  return std::nullopt;
}

int GuiFocusGroups::entry_item(int group, bool as_tab) const {
  const Group* g = seen(group);
  if (g == nullptr) return 0;
  if (g->preferred) return *g->preferred;
  if (as_tab) return last_item(group).value_or(0);
  return 0;
}

void GuiFocusGroups::forget(int group) {
  std::erase_if(last_focused_, [&](const auto& e) { return e.first == group; });
  // What the last frame built of it (its chosen entry among them) is no guide to its new entries either.
  std::erase_if(seen_, [&](const auto& e) { return e.first == group; });
}

void GuiFocusGroups::take_arrow(GuiUi& ui) {
  using Arrows = GuiFocusArrows;
  if (!focused_ || arrows_.empty()) return;
  const auto direction = ui.focus_move();
  if (!direction) return;
  const auto move_of = [&](int group) {
    for (const Arrows& a : arrows_) {
      if (a.group != group) continue;
      switch (*direction) {
        case GuiDirection::Left: return a.left;
        case GuiDirection::Right: return a.right;
        case GuiDirection::Up: return a.up;
        case GuiDirection::Down: return a.down;
      }
    }
    return Arrows::kToolkit;
  };
  const int from = *focused_;
  int to = move_of(from);
  if (to == Arrows::kToolkit) return;
  static_cast<void>(ui.take_focus_move());
  const bool up = *direction == GuiDirection::Up;
  const bool down = *direction == GuiDirection::Down;
  // Up and Down inside a list first.
  const Group* here = seen(from);
  const int item = last_item(from).value_or(0);
  if (here != nullptr && ((up && item > 0) || (down && item + 1 < here->count))) {
    target_group_ = from;
    target_item_ = item + (up ? -1 : 1);
    return;
  }
  // A group with nothing to focus is passed; a way round back to where the focus is leaves it there.
  for (std::size_t passed = 0; passed <= arrows_.size(); ++passed) {
    if (to == Arrows::kStay || to == Arrows::kToolkit || to == from) return;
    const Group* g = seen(to);
    if (g != nullptr && g->count > 0) {
      target_group_ = to;
      target_item_ = down ? 0 : up ? g->count - 1 : entry_item(to, false);
      return;
    }
    to = move_of(to);
  }
}

GuiFocusGroups::Group& GuiFocusGroups::group_now(int group) {
  for (auto& [id, g] : now_) {
    if (id == group) return g;
  }
  // Kept in number order: the order Tab goes.
  const auto at = std::find_if(now_.begin(), now_.end(), [&](const auto& e) { return e.first > group; });
  return now_.insert(at, {group, Group{}})->second;
}

void GuiFocusGroups::item(GuiUi& ui, int group, bool preferred) {
  Group& g = group_now(group);
  const int index = g.count++;
  if (preferred && !g.preferred) g.preferred = index;
  if (target_group_ == group && index == target_item_) {
    if (!ui.item_focused()) release_text_field();
    ui.take_focus();
    target_group_.reset();
  }
  if (!ui.item_focused()) return;
  focused_now_ = group;
  const auto at =
      std::find_if(last_focused_.begin(), last_focused_.end(), [&](const auto& e) { return e.first == group; });
  if (at == last_focused_.end()) {
    last_focused_.emplace_back(group, index);
  } else {
    at->second = index;
  }
}

std::optional<std::size_t> GuiFocusGroups::row_focus(std::span<const int> groups) {
  if (!target_group_) return std::nullopt;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i] != *target_group_) continue;
    target_group_.reset();
    release_text_field();
    return i;
  }
  return std::nullopt;
}

void GuiFocusGroups::row(const GuiUi& ui, std::span<const int> groups) {
  for (std::size_t i = 0; i < groups.size(); ++i) {
    ++group_now(groups[i]).count;
    if (ui.row_focused() == i) focused_now_ = groups[i];
  }
}

void GuiFocusGroups::end() {
  // A group asked for that was not built yet (a window still finding its size) takes the focus a few frames on.
  if (target_group_ && !asked_) {
    const bool built = std::any_of(now_.begin(), now_.end(), [&](const auto& e) { return e.first == *target_group_; });
    if (!built && ++asked_frames_ < kAskedFrames) {
      asked_ = target_group_;
    } else {
      asked_frames_ = 0;
    }
  } else {
    asked_frames_ = 0;
  }
  seen_ = std::move(now_);
  now_.clear();
  focused_ = focused_now_;
}

bool GuiUi::begin_window(const GuiWindowOptions& options) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  if (!options.title_bar) flags |= ImGuiWindowFlags_NoTitleBar;
  if (!options.navigation) flags |= ImGuiWindowFlags_NoNavInputs;
  if (options.centred) {
    flags |= ImGuiWindowFlags_NoMove;
    ImGui::SetNextWindowPos({io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f}, ImGuiCond_Always, {0.5f, 0.5f});
  }
  if (options.min_size.width > 0.0f || options.min_size.height > 0.0f) {
    ImGui::SetNextWindowSizeConstraints({options.min_size.width, options.min_size.height}, {FLT_MAX, FLT_MAX});
  }
  if (options.fit_content) {
    flags |= ImGuiWindowFlags_AlwaysAutoResize;
  } else if (options.size.width > 0.0f) {
    ImGui::SetNextWindowSize({options.size.width, options.size.height}, ImGuiCond_Always);
  } else if (options.min_size.width > 0.0f) {
    ImGui::SetNextWindowSize({options.min_size.width, options.min_size.height}, ImGuiCond_Always);
  }
  Scope scope;
  scope.text_size = text_size_;
  if (options.frame) {
    push_gui_frame(context_, *options.frame);
    scope.frame_pushed = true;
  }
  scopes_.push_back(scope);
  const std::string name = shown_text(options.title);
  const bool open = ImGui::Begin(name.c_str(), nullptr, flags);
  // A window that fits its content takes two frames to find its size: it stays hidden for one more frame
  // than the toolkit hides it by itself, so that it never shows cut off.
  if (options.fit_content && ImGui::IsWindowAppearing()) ImGui::GetCurrentWindow()->HiddenFramesCannotSkipItems = 2;
  // Dialogs open from the keyboard or the kit: the focus shows from the first frame.
  if (ImGui::IsWindowAppearing()) context_.NavDisableHighlight = false;
  return open;
}

void GuiUi::end_window() {
  pop_font();
  ImGui::End();
  if (scopes_.empty()) return;
  if (scopes_.back().frame_pushed) pop_gui_frame(context_);
  text_size_ = scopes_.back().text_size;
  scopes_.pop_back();
}

void GuiUi::begin_area(std::string_view id, SizeF size, const GuiAreaFrame& frame, bool scroll) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {frame.inner_margin, frame.inner_margin});
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, frame.corner_radius);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, frame.stroke_width);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, frame.fill ? to_vec4(*frame.fill) : ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(frame.stroke));
  // The keyboard's focus moves in and out of the area as between the window's other widgets.
  ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NavFlattened;
  if (!scroll) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  const std::string name(id);
  ImGui::BeginChild(name.c_str(), {size.width, size.height}, frame.stroke_width > 0.0f, flags);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  Scope scope;
  scope.text_size = text_size_;
  if (frame.item_spacing) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {frame.item_spacing->width, frame.item_spacing->height});
    scope.style_pushes = 1;
  }
  scopes_.push_back(scope);
}

void GuiUi::end_area() {
  pop_font();
  if (!scopes_.empty() && scopes_.back().style_pushes > 0) ImGui::PopStyleVar(scopes_.back().style_pushes);
  ImGui::EndChild();
  if (scopes_.empty()) return;
  text_size_ = scopes_.back().text_size;
  scopes_.pop_back();
}

void GuiUi::pop_font() {
  if (scopes_.empty() || !scopes_.back().font_pushed) return;
  ImGui::PopFont();
  scopes_.back().font_pushed = false;
}

void GuiUi::set_text_size(float size) {
  const ImGuiIO& io = ImGui::GetIO();
  ImFont* best = nullptr;
  for (ImFont* font : io.Fonts->Fonts) {
    if (best == nullptr || std::fabs(font->FontSize - size) < std::fabs(best->FontSize - size)) best = font;
  }
  if (best == nullptr) return;
  pop_font();
  ImGui::PushFont(best);
  if (!scopes_.empty()) scopes_.back().font_pushed = true;
  text_size_ = ImGui::GetFontSize();
}

float GuiUi::text_size() const { return text_size_; }

float GuiUi::interaction_height() const { return ImGui::GetFrameHeight(); }

void GuiUi::label(std::string_view text, std::optional<GuiColor> color) {
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*color));
  label_text(text);
  if (color) ImGui::PopStyleColor();
}

void GuiUi::align_text_to_frame() { ImGui::AlignTextToFramePadding(); }

void GuiUi::wrapped_label(std::string_view text, std::optional<GuiColor> color) {
  ImGui::PushTextWrapPos(0.0f);
  label(text, color);
  ImGui::PopTextWrapPos();
}

float GuiUi::button_width(std::string_view label, float min_width) const {
  const std::string shown = shown_text(label);
  const float text = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), true).x;
  return std::max(min_width, text + ImGui::GetStyle().FramePadding.x * 2.0f);
}

bool GuiUi::button(std::string_view label, float min_width, std::string_view id) {
  const bool clicked = ImGui::Button(widget_label(label, id).c_str(), {button_width(label, min_width), 0.0f});
  gui_note_item(context_, label, id);
  return clicked;
}

void GuiUi::tooltip(std::string_view text) {
  if (!ImGui::IsItemHovered()) return;
  const std::string shown = shown_text(text);
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::EndTooltip();
}

void GuiUi::row_label(std::string_view text, float height, std::optional<GuiColor> color) {
  const std::string shown = shown_text(text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImGui::Dummy({width, height});
  const float line = ImGui::GetFontSize();
  const ImU32 ink = color ? to_u32(*color) : ImGui::GetColorU32(ImGuiCol_Text);
  ImGui::GetWindowDrawList()->AddText({at.x, at.y + std::max(0.0f, (height - line) * 0.5f)}, ink, shown.data(),
                                      shown.data() + shown.size());
}

std::optional<std::size_t> GuiUi::buttons_right_to_left(std::span<const std::string_view> labels, float min_width,
                                                        std::span<const std::string_view> tooltips, bool same_line,
                                                        std::optional<std::size_t> focus) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float total = 0.0f;
  for (const auto label : labels) total += button_width(label, min_width);
  total += spacing * static_cast<float>(labels.empty() ? 0 : labels.size() - 1);
  if (same_line) ImGui::SameLine();
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - total));
  std::optional<std::size_t> clicked;
  row_focused_.reset();
  // Placed from the left: the last label first.
  for (std::size_t n = labels.size(); n-- > 0;) {
    const std::string id = "rtl" + std::to_string(n);
    if (button(labels[n], min_width, id)) clicked = n;
    if (focus == n) take_focus();
    if (item_focused()) row_focused_ = n;
    if (n < tooltips.size() && !tooltips[n].empty()) tooltip(tooltips[n]);
    if (n > 0) ImGui::SameLine();
  }
  return clicked;
}

std::optional<GuiDirection> GuiUi::focus_move() const {
  const ImGuiContext& g = context_;
  if (!g.NavMoveSubmitted) return std::nullopt;
  switch (g.NavMoveDir) {
    case ImGuiDir_Left: return GuiDirection::Left;
    case ImGuiDir_Right: return GuiDirection::Right;
    case ImGuiDir_Up: return GuiDirection::Up;
    case ImGuiDir_Down: return GuiDirection::Down;
    default: return std::nullopt;
  }
}

std::optional<GuiDirection> GuiUi::take_focus_move() {
  const auto direction = focus_move();
  if (direction) ImGui::NavMoveRequestCancel();
  return direction;
}

void GuiUi::take_focus() {
  ImGuiContext& g = context_;
  const ImGuiID id = g.LastItemData.ID;
  if (id == 0 || g.CurrentWindow == nullptr) return;
  ImGui::SetFocusID(id, g.CurrentWindow);
  // A window that appears asks for its first widget at the end of the frame: this one stands instead.
  g.NavInitRequest = false;
  g.NavInitResultId = 0;
  g.NavDisableHighlight = false;
  // The pointer under a focus given by the keys or the kit no longer counts as on a widget until it moves; while
  // the pointer is in use (moved in this frame, or a button held) a focus the dialog gives leaves its click be.
  const ImVec2 moved = g.IO.MouseDelta;
  if (moved.x == 0.0f && moved.y == 0.0f && !ImGui::IsAnyMouseDown()) g.NavDisableMouseHover = true;
  if (!ImGui::IsItemVisible()) ImGui::SetScrollHereY();
}

bool GuiUi::item_focused() const {
  const ImGuiContext& g = context_;
  return g.NavId != 0 && g.NavId == g.LastItemData.ID;
}

bool GuiUi::window_appearing() const { return ImGui::IsWindowAppearing(); }

bool GuiUi::checkbox(std::string_view label, bool& value, std::string_view id, std::optional<GuiColor> color) {
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*color));
  bool changed = false;
  if (names_an_id(label)) {
    // The toolkit would cut the text at "##": the box alone, the text beside it.
    changed = ImGui::Checkbox(widget_label({}, id).c_str(), &value);
    gui_note_item(context_, label, id);
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    label_text(label);
  } else {
    changed = ImGui::Checkbox(widget_label(label, id).c_str(), &value);
    gui_note_item(context_, label, id);
  }
  if (color) ImGui::PopStyleColor();
  return changed;
}

GuiClick GuiUi::selectable(std::string_view label, bool selected, std::string_view id) {
  GuiClick click;
  if (names_an_id(label)) {
    // The toolkit would cut the text at "##": an entry of a text line's height with the text drawn over it.
    click.clicked = ImGui::Selectable(widget_label({}, id).c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick,
                                      {0.0f, ImGui::GetTextLineHeight()});
    const std::string shown = shown_text(label);
    ImGui::GetWindowDrawList()->AddText(ImGui::GetItemRectMin(), ImGui::GetColorU32(ImGuiCol_Text), shown.data(),
                                        shown.data() + shown.size());
  } else {
    click.clicked = ImGui::Selectable(widget_label(label, id).c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick);
  }
  gui_note_item(context_, label, id);
  click.double_clicked = click.clicked && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  const ImGuiIO& io = ImGui::GetIO();
  click.add = io.KeyCtrl || io.KeySuper;
  click.from_navigation = click.clicked && context_.NavActivateId != 0 && context_.NavActivateId == ImGui::GetItemID();
  return click;
}

bool GuiUi::begin_combo(std::string_view id, std::string_view preview, float max_popup_height) {
  ImGui::SetNextWindowSizeConstraints({0.0f, 0.0f}, {FLT_MAX, max_popup_height});
  const std::string shown = shown_text(preview);
  const bool open = ImGui::BeginCombo(widget_label({}, id).c_str(), shown.c_str());
  // The combo box itself, not its pop-up.
  if (!open) gui_note_item(context_, preview, id);
  return open;
}

void GuiUi::end_combo() { ImGui::EndCombo(); }

bool GuiUi::text_field(std::string_view id, std::string& text, float width, float height, bool take_focus) {
  const bool pad = gui_pad_driven(context_);
  const std::string label = widget_label({}, id);
  if (pad && ImGui::GetActiveID() == ImGui::GetID(label.c_str())) {
    // The field would keep its own copy of the text while it is being edited: the picker edits the text.
    ImGui::ClearActiveID();
  }
  if (!pad && (take_focus || gui_pad_ended(context_))) ImGui::SetKeyboardFocusHere();
  // From a kit the focus moves over the picker only.
  if (pad) ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
  ImGui::SetNextItemWidth(width);
  // A field lower than the wanted height is padded to it.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float pad_y = std::max(style.FramePadding.y, (height - ImGui::GetFontSize()) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {style.FramePadding.x, pad_y});
  bool changed = ImGui::InputText(label.c_str(), text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                  &resize_string, &text);
  ImGui::PopStyleVar();
  if (pad) ImGui::PopItemFlag();
  // Typed into, or about to be: the keyboard is the field's.
  if (!pad) gui_note_text_field_shown(context_);
  if (!pad && (take_focus || ImGui::IsItemActive())) gui_note_text_field_keys(context_);
  gui_note_item(context_, {}, id);
  gui_note_text(context_, text);
  const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
  enter_confirmed_ = ImGui::IsItemDeactivated() && enter;

  // The text being composed sits at the cursor, underlined over a field-coloured box, until it is confirmed.
  const std::string_view preedit = gui_ime_preedit(context_);
  if (ImGui::IsItemActive() && !preedit.empty()) {
    const std::string shown = shown_text(preedit);
    const ImGuiContext& g = context_;
    const ImVec2 at(g.PlatformImePos.x + 1.0f, g.PlatformImePos.y);
    const ImVec2 size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
    ImDrawList* list = ImGui::GetForegroundDrawList();
    list->AddRectFilled(at, {at.x + size.x, at.y + size.y}, ImGui::GetColorU32(ImGuiCol_FrameBgActive));
    list->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), shown.data(), shown.data() + shown.size());
    const float underline = std::max(1.0f, std::round(size.y / 16.0f));
    list->AddRectFilled({at.x, at.y + size.y - underline}, {at.x + size.x, at.y + size.y},
                        ImGui::GetColorU32(ImGuiCol_Text));
  }
  if (pad) {
    // Enter from the picker's own frame would not reach the caller as a confirmation.
    const bool enter = enter_confirmed_;
    ImGui::Dummy({0.0f, ImGui::GetStyle().ItemSpacing.y});
    changed |= character_picker(id, text);
    enter_confirmed_ = enter;
  }
  return changed;
}

bool GuiUi::confirmed_with_enter() const { return enter_confirmed_; }

namespace {

// The picker's pages of characters, each in rows of kPickerColumns; under them a row with the space, the
// delete key and one button per page. The kana pages keep each consonant's five vowels side by side.
struct PickerPage {
  std::string_view id;
  std::string_view label;
  std::string_view characters;
};
constexpr std::array<PickerPage, 3> kPickerPages{{
    {"latin", "Aa", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!?&'#+@()"},
    {"hiragana", "あ",
     "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもらりるれろ"
     "やゆよわをんーっ、。がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽぁぃぅぇぉゃゅょ"},
    {"katakana", "ア",
     "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモラリルレロ"
     "ヤユヨワヲンーッ・ヴガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポァィゥェォャュョ"},
}};
constexpr int kPickerColumns = 10;

// The length of the UTF-8 sequence that starts with `lead`.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

// The text without its last character (a whole UTF-8 sequence).
void erase_last_character(std::string& text) {
  if (text.empty()) return;
  std::size_t at = text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.erase(at);
}

}  // namespace

bool GuiUi::character_picker(std::string_view id, std::string& text) {
  ImGui::PushID(widget_label({}, id).c_str());
  // The page shown is kept with the picker's identity from one frame to the next.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID page_key = ImGui::GetID("page");
  const auto page_index =
      static_cast<std::size_t>(std::clamp(storage->GetInt(page_key, 0), 0, static_cast<int>(kPickerPages.size()) - 1));
  const std::string_view characters = kPickerPages[page_index].characters;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float gap = style.ItemSpacing.x;
  const float cell = std::floor(
      std::max(interaction_height(), (ImGui::GetContentRegionAvail().x - gap * (kPickerColumns - 1)) / kPickerColumns));
  const ImVec2 size(cell, cell);
  const auto span = [&](int cells) { return cell * static_cast<float>(cells) + gap * static_cast<float>(cells - 1); };
  bool changed = false;
  int placed = 0;
  for (std::size_t at = 0; at < characters.size(); ++placed) {
    const std::size_t length =
        std::min(utf8_length(static_cast<unsigned char>(characters[at])), characters.size() - at);
    const std::string character(characters.substr(at, length));
    at += length;
    if (placed % kPickerColumns != 0) ImGui::SameLine(0.0f, gap);
    // Identified by the place: "#" would read as the start of an identity in a label.
    ImGui::PushID(placed);
    if (ImGui::Button(shown_text(character).c_str(), size)) {
      text += character;
      changed = true;
    }
    ImGui::PopID();
    gui_note_item(context_, character, "pick:" + character);
    // Where the focus starts: as the window opens, or whenever nothing has it (the kit could not move it).
    if (placed == 0 && (ImGui::IsWindowAppearing() || context_.NavId == 0)) take_focus();
  }
  const std::string space = shown_text("\u2423");
  if (ImGui::Button((space + "##space").c_str(), {span(4), cell})) {
    text += ' ';
    changed = true;
  }
  gui_note_item(context_, space, "pick:space");
  ImGui::SameLine(0.0f, gap);
  const std::string erase = shown_text("\u232B");
  if (ImGui::Button((erase + "##erase").c_str(), {span(3), cell}) && !text.empty()) {
    erase_last_character(text);
    changed = true;
  }
  gui_note_item(context_, erase, "pick:erase");
  for (std::size_t p = 0; p < kPickerPages.size(); ++p) {
    const PickerPage& page = kPickerPages[p];
    ImGui::SameLine(0.0f, gap);
    const bool current = p == page_index;
    // The page shown reads as pressed.
    if (current) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const std::string label = shown_text(page.label) + "##" + std::string(page.id);
    if (ImGui::Button(label.c_str(), size)) storage->SetInt(page_key, static_cast<int>(p));
    if (current) ImGui::PopStyleColor();
    gui_note_item(context_, page.label, "pick:" + std::string(page.id));
  }
  ImGui::PopID();
  return changed;
}

void GuiUi::space(float height) {
  // The spacing of the widget before it still applies; the space adds exactly `height` to it.
  ImGui::Dummy({0.0f, std::max(0.0f, height - ImGui::GetStyle().ItemSpacing.y)});
}

void GuiUi::same_line(float spacing) { ImGui::SameLine(0.0f, spacing); }

void GuiUi::separator(float spacing) {
  const float gap = std::max(0.0f, spacing * 0.5f - ImGui::GetStyle().ItemSpacing.y);
  if (gap > 0.0f) ImGui::Dummy({0.0f, gap});
  ImGui::Separator();
  if (gap > 0.0f) ImGui::Dummy({0.0f, gap});
}

void GuiUi::begin_grid(std::string_view id, int columns, float min_column_width, bool centred) {
  const std::string name(id);
  const float width = static_cast<float>(columns) * (min_column_width + ImGui::GetStyle().CellPadding.x * 2.0f);
  if (centred) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) * 0.5f));
  }
  grid_open_ = ImGui::BeginTable(name.c_str(), columns, ImGuiTableFlags_SizingFixedFit, {width, 0.0f});
  if (!grid_open_) return;
  for (int c = 0; c < columns; ++c)
    ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, min_column_width);
}

void GuiUi::next_cell() {
  if (grid_open_) ImGui::TableNextColumn();
}

void GuiUi::end_grid() {
  if (grid_open_) ImGui::EndTable();
  grid_open_ = false;
}

SizeF GuiUi::available() const {
  const ImVec2 a = ImGui::GetContentRegionAvail();
  return {a.x, a.y};
}

GuiPoint GuiUi::cursor() const {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  return {p.x, p.y};
}

void GuiUi::set_cursor_x(float x) { ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMin().x + x); }

void GuiUi::move_cursor(float dx, float dy) {
  const ImVec2 p = ImGui::GetCursorPos();
  ImGui::SetCursorPos({p.x + dx, p.y + dy});
}

float GuiUi::text_width(std::string_view text) const {
  const std::string shown = shown_text(text);
  return ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x;
}

float GuiUi::item_spacing_x() const { return ImGui::GetStyle().ItemSpacing.x; }

float GuiUi::item_spacing_y() const { return ImGui::GetStyle().ItemSpacing.y; }

void GuiUi::fill_rect(const RectF& rect, const GuiColor& color) {
  ImGui::GetWindowDrawList()->AddRectFilled({rect.left, rect.top}, {rect.right, rect.bottom}, to_u32(color));
}

void GuiUi::stroke_rect(const RectF& rect, float width, const GuiColor& color) {
  ImGui::GetWindowDrawList()->AddRect({rect.left, rect.top}, {rect.right, rect.bottom}, to_u32(color), 0.0f, 0, width);
}

GuiColor GuiUi::theme_color(GuiThemeColor color) const {
  const ImGuiStyle& style = ImGui::GetStyle();
  switch (color) {
    case GuiThemeColor::PanelFill: return from_vec4(style.Colors[ImGuiCol_WindowBg]);
    case GuiThemeColor::ExtremeBackground: return from_vec4(style.Colors[ImGuiCol_FrameBg]);
    case GuiThemeColor::WindowStroke: return from_vec4(style.Colors[ImGuiCol_Border]);
    case GuiThemeColor::WidgetStroke: return from_vec4(style.Colors[ImGuiCol_Separator]);
    case GuiThemeColor::Text: return from_vec4(style.Colors[ImGuiCol_Text]);
  }
  return {0, 0, 0, 255};
}

}  // namespace vxk::graphics
