#pragma once
// LatencyCalibrationDialog: the window in which the player matches the game to their kit and speakers. The
// tapping part plays a click track and takes a press of any pad or key along with each click; it shows each
// press's offset as a small chart with the median and the spread, and offers the median as the new total
// output latency (refusing, with a sentence why, taps that spread too wide). The sight part flashes a marker
// on a hit line with each click, so that the player can check the picture against the sound; from there a
// silent run takes taps to the marker alone, and its median becomes the judgement's input correction, the
// sounds moving by as much so that a match made by ear holds. Presses are measured as the judgement sees
// them (the stored input correction taken off), so that each run corrects what is left. The settings stage
// feeds it each frame's input, the play clock and the output's delay now, plays the clicks it asks for and
// stores its result.
//
// The delay shown is the one the player hears now. After the sound broke up the game may have lengthened its
// buffer for a while; the clicks are heard that much later, and the proposal leaves that much out, since it
// goes back once the sound is calm. A run during which the delay changed measured two delays: it is refused.
//
// Its buttons work as every dialog's: arrows (or the kit's menu pads) move the focus, Enter (or the decide pad)
// presses, Escape goes back or closes. While a run takes taps every press is a tap and only the Escape key
// ends it; the buttons take presses again half a second after the run, when the outcome shows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/input/input_device.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages/src/stage05_settings/latency_calibration.hpp>
#include <zorvan_stages_common/src/gui_host_entity.hpp>

namespace vxk::graphics {
class GuiUi;
}
namespace vxk::audio {
class AudioSystem;
}

namespace zorvan_stages::stage05_settings {

/// The delay from a sound's due moment to its being heard, as the output has it now (seconds): the whole way,
/// the buffer's part of it, and how much longer than the player's setting the game has made the buffer after
/// the sound broke up.
struct HeardDelay {
  double delay = 0.0;
  double buffer = 0.0;
  double widening = 0.0;
  /// Lengthened by enough to tell (a twentieth of a millisecond).
  bool lengthened() const { return widening >= 0.00005; }
  bool operator==(const HeardDelay&) const = default;
};
/// What `audio` has now; read without waiting for the sound threads.
HeardDelay heard_delay_of(const vxk::audio::AudioSystem& audio);
/// The lines that tell the player `heard`: the delay with its buffer and the rest of the way, then the
/// lengthening, when there is one.
std::vector<std::string> heard_delay_lines(const HeardDelay& heard, const zorvan_resources::MessageCatalog& texts,
                                           std::string_view language);

/// What the player decided; the stage acts on it.
enum class LatencyCalibrationResult : std::uint8_t { None = 0, Store = 1, Close = 2 };

class LatencyCalibrationDialog final : public zorvan_stages_common::GuiDialog {
 public:
  enum class Part : std::uint8_t { Menu, Tapping, Outcome, Sight };
  /// What a run taps to: the clicks (heard) or the marker (seen, no clicks).
  enum class Measure : std::uint8_t { Sound, Sight };
  /// Seconds between clicks (100 beats a minute).
  static constexpr double kInterval = 0.6;
  /// How long the marker stays lit after its click.
  static constexpr double kFlash = 0.1;

  /// `latency`: the stored total output latency (ms); `output`: the output's delay now; `input_latency`: the
  /// stored input correction (ms).
  LatencyCalibrationDialog(std::string language, std::weak_ptr<const zorvan_resources::MessageCatalog> catalog,
                           std::uint32_t latency, HeardDelay output, std::int32_t input_latency = 0);

  /// Seconds after a run before the buttons take presses again.
  static constexpr double kSettle = 0.5;

  /// One frame: the play clock reads `now`; `events` are the inputs polled since the last frame. While tapping
  /// every press but the Escape key is a tap, and the Escape key ends the run; the run ends by itself after
  /// its last click.
  void feed(double now, std::span<const vxk::input::InputEvent> events);
  /// The output's delay as this frame begins, before its clicks are handed out: a run notes it with its first
  /// clicks, and is marked as having measured two delays when it differs later, up to the frame after its
  /// last clicks (those were placed with the delay read before or after them).
  void see_output(const HeardDelay& now);
  /// The clicks due before `until` that have not been handed out yet (play-clock times), marking them handed
  /// out. Each is to be heard at its time; the stage plays them ahead.
  std::vector<double> take_clicks(double until);

  void start_tapping(double now, Measure what = Measure::Sound);
  void start_sight(double now);
  /// Escape outside a run: back to the menu, or closed from the menu.
  void back();
  /// Whether the keys and the kit's menu pads press the buttons now (not while tapping, nor just after).
  bool navigating() const noexcept { return part != Part::Tapping && now_ >= settled_at_; }
  /// The proposal held at the lowest or highest value the setting takes, instead of the sum of the stored
  /// latency and the median: the bound that held it (ms), or none.
  std::optional<std::uint32_t> held_at() const;
  /// What the run by ear leaves out of its proposal (seconds): how much the game had lengthened the buffer
  /// while its clicks were heard; 0 for a run by sight.
  double widening_left_out() const;

  Part part = Part::Menu;
  Measure measure = Measure::Sound;
  std::optional<LatencyCalibration> run;
  LatencyCalibrationResult result = LatencyCalibrationResult::None;
  /// The stored latency and what storing the run's median would make it (ms).
  std::uint32_t latency = 0;
  std::uint32_t proposed_latency = 0;
  /// The stored input correction and what storing the run would make it (ms).
  std::int32_t input_latency = 0;
  std::int32_t proposed_input_latency = 0;
  HeardDelay output;
  /// Lowest and highest latency the setting takes (ms).
  std::uint32_t minimum_latency = 0;
  std::uint32_t maximum_latency = 500;
  std::string language;
  std::weak_ptr<const zorvan_resources::MessageCatalog> catalog;

  void show(ImGuiContext& context) override;

 private:
  double now_ = 0.0;
  /// The sight part's first click; its clicks go on until the part ends.
  double sight_start_ = 0.0;
  /// Index of the next click to hand out (of the run, or of the sight part).
  std::size_t next_click_ = 0;
  /// When the buttons take presses again after a run.
  double settled_at_ = 0.0;
  /// The part whose first button takes the focus in the next frame.
  bool focus_pending_ = true;
  /// The output's delay when the run's first clicks were handed out, and whether clicks were handed out since
  /// the delay was last seen.
  std::optional<HeardDelay> run_output_;
  bool placed_unseen_ = false;

  void finish_tapping();
  /// `button` when the part's first frame gives its main button the focus (once it takes presses).
  std::optional<std::size_t> focus(std::size_t button);
  double sight_click(std::size_t index) const { return sight_start_ + static_cast<double>(index) * kInterval; }
  void show_menu(vxk::graphics::GuiUi& ui, const zorvan_resources::MessageCatalog& texts);
  void show_tapping(vxk::graphics::GuiUi& ui, const zorvan_resources::MessageCatalog& texts);
  void show_outcome(vxk::graphics::GuiUi& ui, const zorvan_resources::MessageCatalog& texts);
  void show_sight(vxk::graphics::GuiUi& ui, const zorvan_resources::MessageCatalog& texts);
  void paint_offsets(vxk::graphics::GuiUi& ui) const;
  /// The hit line across the area with the marker on it, lit or not.
  void paint_marker(vxk::graphics::GuiUi& ui, bool lit) const;
  /// Whether the marker is lit now: for `kFlash` from each click of the sight part or of a sight run.
  bool marker_lit() const;
};

}  // namespace zorvan_stages::stage05_settings
