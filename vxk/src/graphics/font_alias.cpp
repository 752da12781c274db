#include "graphics/font_alias.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace vxk::graphics {
namespace {

constexpr std::string_view kCjkSans = "Noto Sans CJK JP";
// The rounded gothic's Latin letters are fixed-width, which reads as a typewriter in titles: Latin text takes
// the geometric face of the game's titles and Japanese text the rounded one.
constexpr std::string_view kRounded = "URW Gothic,MotoyaLMaru,Noto Sans CJK JP";

struct Alias {
  enum class Match { Exact, Contains } match;
  std::string_view pattern;
  std::string_view family;
};

// First match wins: the specific names stand before the generic gothic rule. Patterns are lower case.
constexpr std::array kAliases{
    Alias{Alias::Match::Exact, "meiryo", kCjkSans},
    Alias{Alias::Match::Exact, "meiryo ui", kCjkSans},
    Alias{Alias::Match::Exact, "メイリオ", kCjkSans},
    Alias{Alias::Match::Exact, "segoe ui emoji", kCjkSans},
    Alias{Alias::Match::Exact, "segoe ui", kCjkSans},
    Alias{Alias::Match::Exact, "century gothic", "URW Gothic,Noto Sans CJK JP"},
    Alias{Alias::Match::Contains, "maru", kRounded},
    Alias{Alias::Match::Contains, "丸ゴシック", kRounded},
    Alias{Alias::Match::Contains, "丸ｺﾞｼｯｸ", kRounded},
    Alias{Alias::Match::Contains, "gothic", "IPAexGothic,Noto Sans CJK JP"},
    Alias{Alias::Match::Contains, "ゴシック", "IPAexGothic,Noto Sans CJK JP"},
    Alias{Alias::Match::Contains, "ｺﾞｼｯｸ", "IPAexGothic,Noto Sans CJK JP"},
    Alias{Alias::Match::Contains, "biz ud", "IPAexGothic,Noto Sans CJK JP"},
};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::string font_family_for(std::string_view family) {
  const std::string key = ascii_lower(family);
  for (const auto& alias : kAliases) {
    const bool hit =
        alias.match == Alias::Match::Exact ? key == alias.pattern : key.find(alias.pattern) != std::string::npos;
    if (hit) return std::string(alias.family);
  }
  return std::string(family);
}

}  // namespace vxk::graphics
