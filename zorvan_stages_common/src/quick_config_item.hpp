#pragma once
// The entries of the quick-configuration menu: an action entry shows a label; a choice entry (and the on/off
// entry, which behaves exactly like one) also shows the text of its current value 400 pixels to the label's
// right and calls its `on_change` after every change of the value. The menu builds, activates, places and
// draws them; they are not children of the menu's entity base.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <vxk/src/graphics/text_texture2d.hpp>
#include <zorvan_stages_common/src/confirm_dialog_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class QuickConfigActionItem;
class QuickConfigChoiceItem;

/// What choosing an action entry does; the menu acts on it, never on the entry's translated label.
enum class QuickConfigAction : std::uint8_t {
  None,
  PlayAgain,
  GoToOptions,
  LeaveBox,
  DeleteRecords,
  DeleteLoopSection,
  Back,
  Find,
  /// The song-folder report (song selection).
  FolderReport,
};

/// Every entry kind: the entity operations, then `item` and `item_mut` (the entry's action part).
class QuickConfigItem : public zorvan_core::entity_system::Entity {
 public:
  virtual const QuickConfigActionItem& item() const = 0;
  virtual QuickConfigActionItem& item_mut() = 0;
  /// The choice part of a choice or on/off entry; null for an action entry.
  virtual QuickConfigChoiceItem* choice() { return nullptr; }
};

class QuickConfigActionItem final : public QuickConfigItem {
 public:
  explicit QuickConfigActionItem(std::string label, QuickConfigAction action = QuickConfigAction::None);

  /// Already translated.
  std::string label;
  /// None for the label part of a choice entry.
  QuickConfigAction action = QuickConfigAction::None;
  /// Top-left corner of the label in target pixels; written by the menu before each draw.
  PointF position;
  /// Distance from `position.x` to a value's left edge.
  float value_offset_x = 400.0f;

  const EntityBase& base() const override;
  EntityBase& base_mut() override;
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  bool is_disposed() const override { return disposed_; }
  void dispose() override;
  const QuickConfigActionItem& item() const override;
  QuickConfigActionItem& item_mut() override;

  const std::optional<vxk::graphics::TextTexture2D>& label_image() const { return label_image_; }

 private:
  void check() const;

  EntityBase base_;
  std::optional<vxk::graphics::TextTexture2D> label_image_;
  bool disposed_ = false;
};

/// Called with a copy of the value texts and the new index.
using QuickConfigOnChange = std::function<void(std::vector<std::string>, std::size_t)>;

class QuickConfigChoiceItem : public QuickConfigItem {
 public:
  QuickConfigChoiceItem(std::string label, std::vector<std::string> values, std::size_t index,
                        QuickConfigOnChange on_change);

  const EntityBase& base() const override;
  EntityBase& base_mut() override;
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  /// An `index` outside `values` stops the program.
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  bool is_disposed() const override { return disposed_; }
  void dispose() override;
  const QuickConfigActionItem& item() const override;
  QuickConfigActionItem& item_mut() override;
  QuickConfigChoiceItem* choice() override { return this; }

  /// One value on (with `wrap`, from the last back to the first); `on_change` after a change only.
  void next_value(bool wrap);
  /// One value back; nothing at the first.
  void previous_value();

  std::size_t index() const { return index_; }
  const std::vector<std::string>& values() const { return values_; }
  /// Text images of the values, keyed by their text (equal texts share one).
  const std::map<std::string, std::optional<vxk::graphics::TextTexture2D>>& value_images() const {
    return value_images_;
  }

 private:
  void check() const;
  void changed();

  QuickConfigActionItem action_;
  QuickConfigOnChange on_change_;
  std::map<std::string, std::optional<vxk::graphics::TextTexture2D>> value_images_;
  std::vector<std::string> values_;
  std::size_t index_ = 0;
  bool disposed_ = false;
};

/// The no-scoring entry: a choice entry with a disposed flag of its own.
class QuickConfigOnOffItem final : public QuickConfigItem {
 public:
  QuickConfigOnOffItem(std::string label, std::vector<std::string> values, std::size_t index,
                       QuickConfigOnChange on_change);

  const EntityBase& base() const override { return choice_.base(); }
  EntityBase& base_mut() override { return choice_.base_mut(); }
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  bool is_disposed() const override { return disposed_; }
  void dispose() override;
  const QuickConfigActionItem& item() const override { return choice_.item(); }
  QuickConfigActionItem& item_mut() override { return choice_.item_mut(); }
  QuickConfigChoiceItem* choice() override { return &choice_; }

 private:
  QuickConfigChoiceItem choice_;
  bool disposed_ = false;
};

}  // namespace zorvan_stages_common
