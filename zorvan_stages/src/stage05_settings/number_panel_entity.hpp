#pragma once
// The number panels: a value stepped within a range. `NumberPanelEntity` holds a real number shown as a
// factor ("x  1.00"), `IntegerPanelEntity` a whole number followed by its unit ("20ms"). Stepping forward past
// the top wraps to the bottom; left and right stop at the ends. Every change goes to the panel's callback.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include <zorvan_stages/src/stage05_settings/text_panel_entity.hpp>

namespace zorvan_stages::stage05_settings {

using NumberCallback = std::function<void(double)>;
using IntegerCallback = std::function<void(std::int32_t)>;

class NumberPanelEntity final : public TextPanelEntity {
 public:
  NumberPanelEntity(const WeakResources& resources, PanelColor color, std::string name, std::string description,
                    double min, double max, double value, double step, NumberCallback callback);

  /// "x " and the value with two decimals, at least five characters wide ("x  1.00", "x 10.25").
  static std::string format(double value);

  double value() const { return value_; }

  void push() override;
  void decrement() override;
  void increment() override;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;

 private:
  void set(double value);

  NumberCallback callback_;
  double min_;
  double max_;
  double step_;
  double value_;
};

class IntegerPanelEntity final : public TextPanelEntity {
 public:
  IntegerPanelEntity(const WeakResources& resources, PanelColor color, std::string name, std::string description,
                     std::int32_t min, std::int32_t max, std::int32_t value, std::int32_t step, std::string unit,
                     IntegerCallback callback);

  std::int32_t value() const { return value_; }
  std::int32_t min() const { return min_; }
  std::int32_t max() const { return max_; }
  const std::string& unit() const { return unit_; }
  /// Shows a value stored elsewhere (within the range), without calling back.
  void show_value(std::int32_t value) { value_ = std::clamp(value, min_, std::max(min_, max_)); }

  void push() override;
  void decrement() override;
  void increment() override;

  /// The bare number, white, until the first update writes the unit after it.
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;

 private:
  void set(std::int32_t value);

  IntegerCallback callback_;
  std::string unit_;
  std::int32_t min_;
  std::int32_t max_;
  std::int32_t value_;
  std::int32_t step_;
};

}  // namespace zorvan_stages::stage05_settings
