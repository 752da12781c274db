/*
 * Keeps a selected index into a fixed list of choices and shows that choice's text and colour as
 * the panel's value. push, decrement and increment move the index and report through changed,
 * while activate and update copy the selected choice into what is shown. The on/off panel reuses
 * the list with two entries and no list callback, and calls its own callback with a bool instead.
 */
#include "stage05_settings/list_panel_entity.hpp"

namespace zorvan_stages::stage05_settings {
namespace {

std::vector<PanelChoice> on_off_choices(const WeakResources& resources) {
  const auto shared = vxk::upgrade_weak_or_panic(resources);
  const auto r = shared->borrow();
  const auto catalog = vxk::upgrade_weak_or_panic(r->catalog);
  // Off has to come first, as OnOffPanelEntity reads index 1 as on.
  return {PanelChoice{std::string(catalog->get_text(r->locale, "OFF")), {1.0f, 0.0f, 0.0f, 1.0f}},
          PanelChoice{std::string(catalog->get_text(r->locale, "ON")), {1.0f, 1.0f, 1.0f, 1.0f}}};
}

}  // namespace

ListPanelEntity::ListPanelEntity(const WeakResources& resources, PanelColor color, std::string name,
                                 std::string description, std::vector<PanelChoice> choices, std::size_t selected,
                                 ListCallback callback)
    : TextPanelEntity(resources, color, std::move(name), std::move(description),
                      selected < choices.size() ? choices[selected].text : std::string()),
      callback_(std::move(callback)) {
  // The base class is built before this test, so it gets an empty text for a bad index. The test
  // also refuses an empty list, for which push would divide by zero.
  if (selected >= choices.size()) vxk::panic("バグ: 選択肢の番号が範囲外だぞ！");
  info_.kind = PanelKind::List;
  list_.choices = std::move(choices);
  list_.selected = selected;
}

void ListPanelEntity::set_selected(std::size_t index) {
  check();
  if (index >= list_.choices.size()) vxk::panic("バグ: 選択肢の番号が範囲外だぞ！");
  list_.selected = index;
}

void ListPanelEntity::changed() const {
  if (callback_) callback_(list_);
}

void ListPanelEntity::push() {
  check();
  // From the last of three choices, (2 + 1) % 3 gives 0.
  list_.selected = (list_.selected + 1) % list_.choices.size();
  changed();
}

void ListPanelEntity::decrement() {
  check();
  // Returns before changed, so a step at the end does not call the callback.
  if (list_.selected == 0) return;
  --list_.selected;
  changed();
}

void ListPanelEntity::increment() {
  check();
  if (list_.selected + 1 >= list_.choices.size()) return;
  ++list_.selected;
  changed();
}

vxk::Result<void> ListPanelEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  if (auto done = TextPanelEntity::activate(context, render_target); !done) return done;
  const PanelChoice& choice = list_.choices[list_.selected];
  value_text_ = choice.text;
  if (value_image_) {
    value_image_->set_text_color(choice.color);
    value_image_->set_text_alignment(2);
  }
  return {};
}

vxk::Result<void> ListPanelEntity::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  const PanelChoice& choice = list_.choices[list_.selected];
  // Set before the base update so that it runs with the current choice's text.
  value_text_ = choice.text;
  if (value_image_) value_image_->set_text_color(choice.color);
  return TextPanelEntity::update(context, render_target);
}

OnOffPanelEntity::OnOffPanelEntity(const WeakResources& resources, PanelColor color, std::string name,
                                   std::string description, bool value, OnOffCallback callback)
    : ListPanelEntity(resources, color, std::move(name), std::move(description), on_off_choices(resources),
                      value ? 1 : 0, nullptr),
      on_off_callback_(std::move(callback)) {
  info_.kind = PanelKind::OnOff;
}

void OnOffPanelEntity::run_callback(bool on) const {
  check();
  if (on_off_callback_) on_off_callback_(on);
}

void OnOffPanelEntity::push() {
  // With two choices a push always flips the value, so no comparison is needed.
  ListPanelEntity::push();
  run_callback(value());
}

void OnOffPanelEntity::decrement() {
  // The list's step does not say whether it moved, so the index is compared: stepping back from
  // off calls nothing.
  const std::size_t before = list_.selected;
  ListPanelEntity::decrement();
  if (list_.selected != before) run_callback(value());
}

void OnOffPanelEntity::increment() {
  const std::size_t before = list_.selected;
  ListPanelEntity::increment();
  if (list_.selected != before) run_callback(value());
}

}  // namespace zorvan_stages::stage05_settings
