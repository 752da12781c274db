#include "folder_report_dialog.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/gui_widgets.hpp>

namespace zorvan_stages_common {
namespace {

constexpr vxk::graphics::GuiColor kWhite{255, 255, 255, 255};
// A light list, as the folder chooser's: the entries in the list's own dark text, each reason in red.
constexpr vxk::graphics::GuiColor kReason{170, 30, 0, 255};
constexpr vxk::graphics::GuiColor kListFill{242, 245, 250, 255};
constexpr float kWidth = 1100.0f;
constexpr float kHeight = 700.0f;
constexpr float kText = 24.0f;
// Tab stops, in reading order.
constexpr int kListGroup = 0;
constexpr int kOkGroup = 1;
// The frames after opening in which Ok is not taken.
constexpr int kOpeningFrames = 2;

}  // namespace

FolderReportDialog::FolderReportDialog(std::string language,
                                       std::weak_ptr<const zorvan_resources::MessageCatalog> catalog,
                                       zorvan_core::song_trees::FolderReport report)
    : language_(std::move(language)), catalog_(std::move(catalog)) {
  const auto texts = vxk::upgrade_weak_or_panic(catalog_);
  using zorvan_core::song_trees::FolderReport;
  heading_ = texts->get_text(language_, report.empty() ? "SONGREPORT_問題なし" : "SONGREPORT_説明");
  for (const auto& problem : report.problems) {
    const std::string text = FolderReport::describe(problem, *texts, language_);
    const auto line = text.find('\n');
    entries_.push_back({text.substr(0, line), line == std::string::npos ? std::string() : text.substr(line + 1)});
  }
  if (report.left_out > 0) {
    std::string more(texts->get_text(language_, "SONGREPORT_ほかにもあります"));
    const auto at = more.find("%COUNT%");
    if (at != std::string::npos) more.replace(at, 7, fmt::format("{}", report.left_out));
    entries_.push_back({std::move(more), {}});
  }
}

void FolderReportDialog::show(ImGuiContext& context) {
  vxk::graphics::GuiUi ui(context);
  if (ui.take_key_press(vxk::graphics::GuiKey::Escape)) closed = true;
  // Opened on Ok: Enter closes it at once, as the player reading it expects.
  if (!std::exchange(focus_asked_, true)) focus_.focus(kOkGroup);
  if (shown_frames_ <= kOpeningFrames) ++shown_frames_;
  focus_.begin(ui);
  const auto texts = vxk::upgrade_weak_or_panic(catalog_);
  const std::string_view title = texts->get_text(language_, "SONGREPORT_タイトル");
  vxk::graphics::GuiWindowOptions window;
  window.title = title;
  window.size = {kWidth, kHeight};
  window.frame = GuiHostEntity::dialog_frame(context);
  if (ui.begin_window(window)) {
    ui.set_text_size(30.0f);
    ui.label(title, kWhite);
    ui.set_text_size(kText);
    ui.wrapped_label(heading_, kWhite);
    ui.space(8.0f);
    const float footer = ui.interaction_height() + 2.0f * ui.item_spacing_y();
    vxk::graphics::GuiAreaFrame frame;
    frame.inner_margin = 8.0f;
    frame.fill = kListFill;
    frame.stroke_width = 1.0f;
    frame.stroke = ui.theme_color(vxk::graphics::GuiThemeColor::WidgetStroke);
    ui.begin_area("problems", {ui.available().width, std::max(100.0f, ui.available().height - footer)}, frame, true);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      // A focusable line per entry, so that the list scrolls from the keyboard and the kit too.
      ui.selectable(entries_[i].place, false, "problem" + std::to_string(i));
      focus_.item(ui, kListGroup);
      if (!entries_[i].reason.empty()) ui.wrapped_label(entries_[i].reason, kReason);
      ui.space(4.0f);
    }
    ui.end_area();
    ui.set_text_size(30.0f);
    const std::array<std::string_view, 1> buttons{texts->get_text(language_, "Ok")};
    // Ok has the focus from the start: an Enter that reaches the GUI in the dialog's first frames was the one
    // that opened it.
    if (ui.buttons_right_to_left(buttons, 150.0f) && shown_frames_ > kOpeningFrames) closed = true;
    focus_.item(ui, kOkGroup);
  }
  ui.end_window();
  focus_.end();
}

}  // namespace zorvan_stages_common
