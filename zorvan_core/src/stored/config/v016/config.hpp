#pragma once
// Version 16 of the configuration file: version 18 without `BackgroundMovieFill` and `ComboPosition`
// (45 keys). It is only read and written while an older file is brought up to date.
#include <filesystem>
#include <string_view>

#include <zorvan_core/src/stored/config/config_body.hpp>

namespace zorvan_core::stored::config::v016 {

using config::ASIOParams;
using config::AudioOutput;
using config::ViewerMode;
using config::WASAPIParams;

struct Config : ConfigOps<Config> {
  static constexpr std::string_view kLogTarget = "zorvan_core::stored::config::v016";

  /// The version-16 defaults (`Version` 16, `ShowMovieWindow` off), normalised.
  static Config default_();
};

}  // namespace zorvan_core::stored::config::v016
