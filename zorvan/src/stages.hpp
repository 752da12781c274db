#pragma once
// The stages of the application object as it sees them: which stage is current, how a stage's final state
// leads to the next one, and how the stages are built. A stage is an entity; besides its entity operations
// the application object only reads its state byte (and the reboot stage's close-request flag), each under
// the stage's own lock.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/entity_system/entity.hpp>

namespace zorvan {

/// `CurrentStage`: `Unset` or the stage that is updated and drawn (tag values in this order).
enum class CurrentStage : std::uint8_t {
  Unset = 0,
  Setup = 1,
  Title = 2,
  ModeSelect = 3,
  SelectSong = 4,
  Settings = 5,
  Loading = 6,
  Play = 7,
  Result = 8,
  ResultSimple = 9,
  Exit = 10,
  RebootApp = 11,
  DoneApp = 12,
};

inline constexpr std::size_t kStageCount = 12;

/// "Setup", "Title", … ("Unset" for the empty variant).
std::string_view current_stage_name(CurrentStage stage);

/// The picture cache's bits of the screens whose pictures are decoded ahead that `stage` shows (none for the
/// others).
std::uint32_t picture_screen_bits(CurrentStage stage);

/// One stage object as the application object holds it.
struct StageSlot {
  /// The stage as a locked entity.
  zorvan_core::entity_system::EntityRef entity;
  /// Reads the stage's state byte under its lock (empty for the reboot and done stages).
  std::function<std::uint8_t()> state;
  /// Reads the reboot stage's close-request-sent flag under its lock (the reboot stage only).
  std::function<bool()> close_request_sent;
};

/// A stage's state by its name, as the stage reports it (`stage_outcome(TitlePhase::Exit)` is 6).
template <class State>
constexpr std::uint8_t stage_outcome(State state) {
  return static_cast<std::uint8_t>(state);
}

/// The next stage for a stage's state, or nothing when the state leaves the stage current; each stage names
/// its final states beside it (`TitlePhase::Exit`, `ModeSelectStage::kToTitle`, …). `scoring` is read only
/// when the play is cleared. In viewer mode a play that reports cleared or cancelled stops the program.
std::optional<CurrentStage> next_stage(CurrentStage current, std::uint8_t state, bool viewer_mode,
                                       const std::function<bool()>& scoring);

/// Whether `stage` in `state` is loading a chart (the loading screen while its worker runs).
bool loads_a_chart(CurrentStage stage, std::uint8_t state);

/// Builds a stage given the application context (the stage takes the members it needs from it).
/// Called once per stage, in the order of construction; only the play and result stages may fail.
using StageFactory = std::function<vxk::Result<StageSlot>(CurrentStage, zorvan_core::app_context::AppContext&)>;

/// The stages of the program; `Unset`, or a number that names no stage, is an error (E_INVALIDARG).
vxk::Result<StageSlot> build_program_stage(CurrentStage stage, zorvan_core::app_context::AppContext& context);

/// Starts decoding the large pictures the program loads before the title's first frame (the setup stage's
/// ground, the title's logo) on threads of their own, so that they are decoded while the window is made. Once
/// per run, as early as it can. The transitions' pictures are decoded later, once the first screen after the
/// setup stage is up (`Zorvan::run`).
void prefetch_start_pictures();

}  // namespace zorvan
