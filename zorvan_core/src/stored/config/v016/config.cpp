/*
 * Supplies the version-16 defaults: the shared ones stamped 16, movie window off.
 */
#include "stored/config/v016/config.hpp"

namespace zorvan_core::stored::config::v016 {

Config Config::default_() {
  Config c = defaults_with_version(16);
  c.ShowMovieWindow = false;
  return c;
}

}  // namespace zorvan_core::stored::config::v016
