#pragma once
// The choice panels: `ListPanelEntity` picks one of a fixed list of choices, each shown in its own colour;
// `OnOffPanelEntity` is the two-choice case with the catalog's "OFF" (red) and "ON" (white). Every change is
// handed to the panel's callback, which writes the setting.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <vxk/src/graphics/canvas.hpp>
#include <zorvan_stages/src/stage05_settings/text_panel_entity.hpp>

namespace zorvan_stages::stage05_settings {

struct PanelChoice {
  std::string text;
  /// The value text's colour while this choice is selected.
  vxk::graphics::ColorF color{1.0f, 1.0f, 1.0f, 1.0f};
};

struct ChoiceList {
  /// Never empty.
  std::vector<PanelChoice> choices;
  /// Always below the number of choices.
  std::size_t selected = 0;
};

using ListCallback = std::function<void(const ChoiceList&)>;
using OnOffCallback = std::function<void(bool)>;

class ListPanelEntity : public TextPanelEntity {
 public:
  /// `selected` must be below the number of choices (else the program stops).
  ListPanelEntity(const WeakResources& resources, PanelColor color, std::string name, std::string description,
                  std::vector<PanelChoice> choices, std::size_t selected, ListCallback callback);

  const ChoiceList& list() const { return list_; }
  /// Selects a choice without calling the callback (the panel list keeps the screen mode in line with it).
  void set_selected(std::size_t index);

  /// The next choice, after the last the first; the callback is called every time.
  void push() override;
  /// One choice back or on, not past the ends; the callback is called when the choice changed.
  void decrement() override;
  void increment() override;

  /// The value image takes the selected choice's colour and is centred.
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  /// The value text and its colour follow the selected choice.
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;

 protected:
  void changed() const;

  ChoiceList list_;
  ListCallback callback_;
};

class OnOffPanelEntity final : public ListPanelEntity {
 public:
  /// The choices "OFF" and "ON" in the resources' language (a gone catalog stops the program).
  OnOffPanelEntity(const WeakResources& resources, PanelColor color, std::string name, std::string description,
                   bool value, OnOffCallback callback);

  bool value() const { return list_.selected == 1; }
  /// Selects on (true) or off, without calling the callback.
  void set_value(bool on) { set_selected(on ? 1 : 0); }
  /// Calls the callback, when there is one, with `on`.
  void run_callback(bool on) const;

  /// The list's step; the callback gets the new value after every push, after the others when it changed.
  void push() override;
  void decrement() override;
  void increment() override;

 private:
  OnOffCallback on_off_callback_;
};

}  // namespace zorvan_stages::stage05_settings
