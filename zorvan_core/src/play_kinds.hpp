#pragma once
// The play vocabulary shared by the configuration, the play models and the play screen: judgement kinds,
// display lanes and display chips. Lane and chip names are also sprite names of the rectangle maps.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zorvan_core {

enum class 判定種別 : std::uint8_t { Perfect = 0, Great = 1, Good = 2, Ok = 3, Miss = 4 };

inline constexpr std::array<std::string_view, 5> k判定種別Names = {"Perfect", "Great", "Good", "Ok", "Miss"};

/// The variant names in value order (the configuration stores the kinds by these names).
constexpr std::span<const std::string_view> variant_names(判定種別) { return k判定種別Names; }

enum class 表示レーン種別 : std::uint8_t {
  Unknown = 0,
  LeftCymbal = 1,
  HiHat = 2,
  LeftFoot = 3,
  Snare = 4,
  Bass = 5,
  Tom1 = 6,
  Tom2 = 7,
  Tom3 = 8,
  RightCymbal = 9,
};

inline constexpr std::array<std::string_view, 10> k表示レーン種別Names = {
    "Unknown", "LeftCymbal", "HiHat", "LeftFoot", "Snare", "Bass", "Tom1", "Tom2", "Tom3", "RightCymbal"};

enum class 表示チップ種別 : std::uint8_t {
  Unknown = 0,
  LeftCymbal,
  RightCymbal,
  HiHat,
  HiHatOpen,
  HiHatHalfOpen,
  HiHatFoot,
  Snare,
  SnareOpenRim,
  SnareClosedRim,
  SnareGhost,
  Bass,
  LeftBass,
  Tom1,
  Tom1Rim,
  Tom2,
  Tom2Rim,
  Tom3,
  Tom3Rim,
  LeftRide,
  RightRide,
  LeftRideCup,
  RightRideCup,
  LeftChina,
  RightChina,
  LeftSplash,
  RightSplash,
  LeftCymbalMute,
  RightCymbalMute,
  Part,
  Beat,
  LeftFoot,
};

inline constexpr std::array<std::string_view, 32> k表示チップ種別Names = {
    "Unknown",         "LeftCymbal",   "RightCymbal",    "HiHat",      "HiHatOpen",  "HiHatHalfOpen", "HiHatFoot",
    "Snare",           "SnareOpenRim", "SnareClosedRim", "SnareGhost", "Bass",       "LeftBass",      "Tom1",
    "Tom1Rim",         "Tom2",         "Tom2Rim",        "Tom3",       "Tom3Rim",    "LeftRide",      "RightRide",
    "LeftRideCup",     "RightRideCup", "LeftChina",      "RightChina", "LeftSplash", "RightSplash",   "LeftCymbalMute",
    "RightCymbalMute", "Part",         "Beat",           "LeftFoot"};

}  // namespace zorvan_core
