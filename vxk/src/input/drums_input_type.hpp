/*
 * Pairs an enum of assignable targets with a table of their names, where an enumerator's numeric
 * value is its index in the table: 9 gives "Snare". `variant_names` ignores the value it is passed
 * and returns the whole table; the parameter exists so that the overload is found by type, which
 * is why the function has to stay in the enum's namespace.
 */
#pragma once
// The targets that the key assignment maps keys to: drum pads and play commands.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vxk::input {

// Values run from 0 to 27 without gaps, and the name table must follow the same order. Inserting a
// value in the middle shifts every later index, so the table has to change in the same place. A
// number above 27 cast to this type has no name and would index past the table.
enum class DrumsInputType : std::uint8_t {
  // Zero, so a value-initialized `DrumsInputType{}` is `Unknown`.
  Unknown = 0,
  LeftCrash = 1,
  Ride = 2,
  China = 3,
  Splash = 4,
  HiHat_Open = 5,
  HiHat_Close = 6,
  HiHat_Foot = 7,
  HiHat_Control = 8,
  Snare = 9,
  Snare_OpenRim = 10,
  Snare_ClosedRim = 11,
  Bass = 12,
  // Each tom is directly followed by its rim: 13 and 14, 15 and 16, 17 and 18.
  Tom1 = 13,
  Tom1_Rim = 14,
  Tom2 = 15,
  Tom2_Rim = 16,
  Tom3 = 17,
  Tom3_Rim = 18,
  RightCrash = 19,
  // The play commands start here; 1 to 19 are the drum targets.
  Pause_Resume = 20,
  SeekForward = 21,
  SeekBackward = 22,
  Cancel = 23,
  SetLoopSectionStartPart = 24,
  SetLoopSectionEndPart = 25,
  MoveLoopSectionStartPart = 26,
  // The last value; the table's size of 28 is this plus one. Adding a value 28 means raising the
  // size to 29 and appending its name, as a larger size without the name would compile and leave
  // an empty string at the end.
  Find = 27,
};

/// The names of the values in value order, as the key-assignment file writes them.
inline constexpr std::array<std::string_view, 28> kDrumsInputTypeNames = {"Unknown",
                                                                          "LeftCrash",
                                                                          "Ride",
                                                                          "China",
                                                                          "Splash",
                                                                          "HiHat_Open",
                                                                          "HiHat_Close",
                                                                          "HiHat_Foot",
                                                                          "HiHat_Control",
                                                                          "Snare",
                                                                          "Snare_OpenRim",
                                                                          "Snare_ClosedRim",
                                                                          "Bass",
                                                                          "Tom1",
                                                                          "Tom1_Rim",
                                                                          "Tom2",
                                                                          "Tom2_Rim",
                                                                          "Tom3",
                                                                          "Tom3_Rim",
                                                                          "RightCrash",
                                                                          "Pause_Resume",
                                                                          "SeekForward",
                                                                          "SeekBackward",
                                                                          "Cancel",
                                                                          "SetLoopSectionStartPart",
                                                                          "SetLoopSectionEndPart",
                                                                          "MoveLoopSectionStartPart",
                                                                          "Find"};

/// The variant names in value order (found by argument-dependent lookup by the stored-file readers).
constexpr std::span<const std::string_view> variant_names(DrumsInputType) { return kDrumsInputTypeNames; }

}  // namespace vxk::input
