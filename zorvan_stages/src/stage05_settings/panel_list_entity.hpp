#pragma once
// PanelListEntity: the part of the settings screen the player moves through. It owns the tree of settings
// panels (built anew from `Config` on every activation), knows which folder is on screen and which of its
// items has the focus, and turns the stage's menu commands into changes of that state and calls of the
// focused panel. It draws the folder as a wheel of eleven rows around a fixed focus band, with the value
// frame and the bouncing arrows of the focused row. Panel actions never act themselves: they leave a request
// here, which the stage reads every frame. `Config` is saved when the list is deactivated (the settings
// screen is left), unless the reset of the settings asked it not to.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/timer/counter.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_stages/src/stage05_settings/folder_panel_entity.hpp>
#include <zorvan_stages/src/stage05_settings/list_panel_entity.hpp>

namespace zorvan_stages::stage05_settings {

/// What the panel actions ask of the settings stage.
enum class PanelListRequest : std::uint8_t {
  None = 0,
  Handled = 1,
  InputAssign = 2,
  SongFolders = 3,
  RebuildSongList = 4,
  AudioOutputDevice = 5,
  PlayerNameEdit = 6,
  ResetConfig = 7,
  ResetScoreDB = 8,
  ResetRecordDB = 9,
  Reboot = 10,
  Finish = 11,
  LatencyCalibration = 12,
  FolderReport = 13,
};

/// The per-pad auto-play panels, shared with the callback of "Toggle all".
using PanelList = std::shared_ptr<RefCell<std::vector<PanelRef>>>;

class PanelListEntity final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kFrame = "settings/panel_frame.png";
  static constexpr std::string_view kFrameMap = "settings/panel_frame.yaml";
  static constexpr std::string_view kArrows = "settings/panel_arrows.png";
  static constexpr std::string_view kArrowsMap = "settings/panel_arrows.yaml";
  static constexpr std::string_view kAtlas = "settings/panel_atlas.png";
  static constexpr std::string_view kAtlasMap = "settings/panel_atlas.yaml";
  static constexpr std::size_t kRows = 11;

  /// `clock` drives the arrows' bounces.
  explicit PanelListEntity(vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  /// Loads the pictures, builds the tree from `Config`, activates it and flips the root's panels in (speed
  /// 0.5); the request becomes `None`.
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  /// Saves `Config` (unless `skip_config_save`), deactivates the tree and drops the pictures.
  vxk::Result<void> deactivate(AppContext& context) override;
  /// Updates the whole tree and shows the window's mode on the screen-mode panel.
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// Builds the settings tree from `Config` (panel_tree.cpp): replaces the root and the current folder, the
  /// auto-play panels and the screen-mode panel.
  void build_panel_tree(AppContext& context);
  /// Tells the output's delay now in the total latency's description (panel_tree.cpp).
  void show_output_delay(AppContext& context);

  // ---- what the stage and the actions call ----
  void set_request_handled();
  /// The item the cursor is on.
  PanelRef focused_panel();
  /// Opens the focused item when it is a folder, with the focus it had when last shown.
  void enter_focused_folder();
  /// Goes up to the parent folder, when there is one.
  void leave_folder();
  void focus_previous();
  void focus_next();
  void decrement();
  void increment();
  /// The focused panel's push, then its action.
  void push(AppContext& context);
  PanelRef current_folder() const;
  /// Flips every panel of the current folder in (fold shut and open), or folds them away; the first error is
  /// returned.
  vxk::Result<void> flip_panels(const SharedAnimation& animation, double speed);
  vxk::Result<void> fold_panels(const SharedAnimation& animation, double speed);

  /// One row of the wheel: which child of the current folder, where, and whether it is the focused row.
  struct Row {
    std::size_t child = 0;
    PointF position;
    bool focused = false;
  };
  /// The eleven rows for a folder of `count` children (at least one) focused on `focus`: rows −3 to 7 around
  /// the focus, `pitch` apart from `position` down; a short folder repeats as a wheel.
  static std::array<Row, kRows> rows(std::size_t count, std::size_t focus, PointF position, float pitch);
  /// The top-left corners of the value frame (first, when the kind has one) and of the arrows, with the bounces.
  struct Sprite {
    std::string_view name;
    PointF position;
  };
  static std::vector<Sprite> frame_sprites(PanelKind kind, const std::array<float, 4>& bounce_up_down_left_right);

  SharedResources resources;
  PanelRef root;
  PanelList autoplay_panels;
  PanelRef screen_mode_panel;
  /// The total output latency, which a calibration may change while the list is open.
  PanelRef total_latency_panel;
  /// The three lane panels the lane-display preset refreshes; filled by the tree builder.
  PanelRef show_lane_panel;
  PanelRef show_target_line_panel;
  PanelRef show_part_line_panel;
  /// Where the top row's strip begins; (0, 0) after activation, then placed by the stage.
  PointF position;
  std::int32_t arrow_counter_end = 100;
  float arrow_bounce = 4.0f;
  /// Set together with request 7: deactivation does not save `Config`. The stage clears it again when the
  /// reset is declined or fails, so that later changes are still saved.
  bool skip_config_save = false;
  PanelListRequest request = PanelListRequest::None;

  /// The counters of the arrows' bounces (up, down, left, right).
  std::array<vxk::timer::Counter, 4>& counters() { return counters_; }

 private:
  /// The current folder lent out exclusively, as a folder (stops with `message` when it is none or another
  /// kind).
  RefCell<SettingsPanel>::RefMut folder_guard(std::string_view message);
  FolderPanelEntity& folder_of(RefCell<SettingsPanel>::RefMut& guard, std::string_view message);
  vxk::Result<void> each_panel(const SharedAnimation& animation, double speed, bool flip_in);
  void restart(std::size_t counter);
  float bounce(std::size_t counter);

  vxk::timer::TimeSource clock_;
  std::optional<zorvan_stages_common::Texture2D> frame_texture_;
  std::optional<zorvan_stages_common::RectangleMap> frame_rects_;
  std::optional<zorvan_stages_common::Texture2D> arrow_texture_;
  std::optional<zorvan_stages_common::RectangleMap> arrow_rects_;
  std::array<vxk::timer::Counter, 4> counters_;
  PanelRef current_folder_;
};

}  // namespace zorvan_stages::stage05_settings
