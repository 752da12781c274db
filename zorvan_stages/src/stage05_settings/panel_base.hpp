#pragma once
// What every settings panel has in common: the kind and colour bytes, the record `PanelInfo` the panel list
// and the stage read, the operations `SettingsPanel` the panel list drives, and `PanelBase`: the coloured
// strip from the panel atlas with the item's title on its left part, and the flip that folds the strip shut
// and open again when a folder's panels appear. Panels live in `RefCell`s on the frame thread; the panel list
// activates, updates, draws and deactivates them itself (they are no entity children of anyone).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include <vxk/src/graphics/rectangle_map.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages_common/src/storyboard_recipe.hpp>
#include <zorvan_stages/src/stage05_settings/ref_cell.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage05_settings {

using zorvan_stages_common::AppContext;
using zorvan_stages_common::Camera;
using zorvan_stages_common::EntityBase;
using zorvan_stages_common::PointF;
using zorvan_stages_common::RectF;
using zorvan_stages_common::RenderTargetWeak;
using zorvan_stages_common::SizeF;
using SharedAnimation = std::shared_ptr<vxk::RwLockEx<zorvan_core::animation::AnimationSystem>>;

/// The kind byte of a panel (4 is not used).
enum class PanelKind : std::uint8_t { Plain = 0, OnOff = 1, Folder = 2, Number = 3, Text = 5, List = 6, Action = 7 };

/// The colour of a panel: its strip in the atlas. Action panels are drawn with the "System" strip instead.
enum class PanelColor : std::uint8_t { Red = 0, Orange = 1, Yellow = 2, Green = 3, Blue = 4, Indigo = 5, Violet = 6 };

/// "Red" … "Violet": the strip's name in the atlas map.
std::string_view panel_color_name(PanelColor color);

/// What every panel of one tree reads: the atlas and its map, and the catalog and language of the texts.
struct PanelResources {
  /// Drawing builds its vertex list in the texture, so panels draw through a shared loan.
  mutable std::optional<vxk::graphics::Texture2D> atlas_texture;
  std::optional<vxk::graphics::RectangleMap> atlas_rects;
  std::weak_ptr<const zorvan_resources::MessageCatalog> catalog;
  std::string locale;
  bool disposed = false;
};
using SharedResources = std::shared_ptr<RefCell<PanelResources>>;
using WeakResources = std::weak_ptr<RefCell<PanelResources>>;

class PanelListEntity;
/// What pushing a panel does beyond its value: runs with the panel list and the application context.
using PanelAction = std::function<void(PanelListEntity&, AppContext&)>;

struct PanelInfo {
  /// The title and the description, already looked up in the catalog.
  std::string name;
  std::string description;
  /// The strip's top-left corner in screen pixels (origin top left, y down); written by the panel list.
  PointF position;
  PanelAction action;
  /// The row under the cursor.
  bool focused = false;
  PanelColor color = PanelColor::Red;
  PanelKind kind = PanelKind::Plain;
};

/// The operations the panel list needs of a panel, besides the entity operations.
class SettingsPanel : public zorvan_core::entity_system::Entity {
 public:
  virtual const PanelInfo& info() const = 0;
  virtual PanelInfo& info_mut() = 0;
  /// Decide on the focused panel; left; right.
  virtual void push() = 0;
  virtual void decrement() = 0;
  virtual void increment() = 0;
  /// Folds the strip shut and open again after `delay` (times scaled by 1 / `speed`).
  virtual vxk::Result<void> start_flip_in(const SharedAnimation& animation, double delay, double speed) = 0;
  /// Folds the strip shut from where it is, after `delay`; it stays shut.
  virtual vxk::Result<void> start_flip_out(const SharedAnimation& animation, double delay, double speed) = 0;
};

using PanelCell = RefCell<SettingsPanel>;
using PanelRef = std::shared_ptr<PanelCell>;
using PanelWeak = std::weak_ptr<PanelCell>;

/// A title too long for one line, on two: broken at the space, the change of case ("HHPedal|Crosstalk") or the
/// change of writing ("オーディオ|出力") that leaves the lines closest in width, else in the middle.
std::string two_line_title(std::string_view text);

/// The record every kind builds on: title, strip, value rectangle, flip.
class PanelBase : public SettingsPanel {
 public:
  /// The title box of a kind, relative to the strip's top-left corner.
  static RectF title_box(PanelKind kind);
  /// Stops when the resources are gone; the value rectangle's height is the strips' (0 without a map).
  PanelBase(const WeakResources& resources, PanelColor color, std::string name, std::string description);

  const EntityBase& base() const override;
  EntityBase& base_mut() override;
  /// Builds the title image (34 px, white); a failure is returned.
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  /// Drops the title image and the flip (the strip stands open again).
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  /// The strip at `position`, then the title squeezed into its box, both scaled vertically by the flip.
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  bool is_disposed() const override { return disposed_; }
  void dispose() override;

  const PanelInfo& info() const override;
  PanelInfo& info_mut() override;
  void push() override;
  void decrement() override;
  void increment() override;
  vxk::Result<void> start_flip_in(const SharedAnimation& animation, double delay, double speed) override;
  vxk::Result<void> start_flip_out(const SharedAnimation& animation, double delay, double speed) override;

  /// The strip's vertical scale: the flip's value, 1.0 without a flip.
  float flip_scale() const;
  /// Where the value kinds write their value, relative to `position`: (322, 0)–(622, strip height).
  const RectF& value_rect() const;
  const std::optional<vxk::graphics::TextTexture2D>& title_image() const { return title_image_; }

  /// The placement of an image of `size` centred on (x, y) of a `target`-sized target, scaled by (sx, sy).
  static zorvan_stages_common::Matrix4x4 placed(float x, float y, float sx, float sy, SizeF target);

 protected:
  void check(std::source_location loc = std::source_location::current()) const;
  /// Disposes the entity base's children (none) and sets the flag.
  void dispose_base();

  EntityBase base_;
  PanelInfo info_;
  std::optional<vxk::graphics::TextTexture2D> title_image_;
  /// Whether the title has been laid out on lines as wide as its box (it was too long for one).
  bool title_wrapped_ = false;
  RectF value_rect_;
  WeakResources resources_;
  std::optional<zorvan_stages_common::ScheduledAnimation> flip_;
  bool disposed_ = false;
};

/// An item whose whole work is its action (requests to the stage).
class PlainPanelEntity final : public PanelBase {
 public:
  using PanelBase::PanelBase;
};

/// The back and exit items: drawn with the "System" strip.
class ActionPanelEntity final : public PanelBase {
 public:
  ActionPanelEntity(const WeakResources& resources, PanelColor color, std::string name, std::string description);
};

/// The walks over a tree: the panel first, then, for a folder, each child in order; the first error ends the
/// walk and is returned. Each panel is lent out exclusively while its operation runs.
vxk::Result<void> activate_panel_tree(const PanelRef& panel, AppContext& context, RenderTargetWeak render_target);
vxk::Result<void> deactivate_panel_tree(const PanelRef& panel, AppContext& context);
vxk::Result<void> update_panel_tree(const PanelRef& panel, AppContext& context, RenderTargetWeak render_target);

}  // namespace zorvan_stages::stage05_settings
