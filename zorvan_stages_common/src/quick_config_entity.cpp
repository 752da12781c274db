#include "quick_config_entity.hpp"

#include <cmath>

#include <fmt/format.h>

#include <vxk/core/log.hpp>
#include <vxk/core/panic.hpp>

namespace zorvan_stages_common::quick_config {
namespace {

constexpr std::string_view kTarget = "zorvan_stages_common::quick_config_entity";

}  // namespace

const std::array<double, kSpeedCount>& speed_values() {
  static const std::array<double, kSpeedCount> values = [] {
    std::array<double, kSpeedCount> v{};
    for (std::size_t i = 0; i < kSpeedCount; ++i) v[i] = static_cast<double>(i) * 0.05 + 0.1;
    return v;
  }();
  return values;
}

std::vector<std::string> speed_texts() {
  std::vector<std::string> texts;
  texts.reserve(kSpeedCount);
  for (const double v : speed_values()) texts.push_back(fmt::format("x{:5.2f}", v));
  return texts;
}

std::optional<std::size_t> find_speed_index(double speed) {
  const auto& values = speed_values();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::fabs(values[i] - speed) <= kSpeedTolerance) return i;
  }
  return std::nullopt;
}

std::size_t initial_speed_index(const SharedConfig& config) {
  double speed = 0.0;
  {
    const auto c = config->read();
    speed = c->PlaySpeed;
  }
  if (const auto index = find_speed_index(speed)) return *index;
  vxk::log::warn(kTarget, "Config の PlaySpeed がおかしいので修正します。[値: {}]", speed);
  {
    auto c = config->write();
    c->PlaySpeed = 1.0;
    static_cast<void>(c->save(zorvan_core::stored::config::v018::CONFIG_PATH().unmasked()));
  }
  return kNormalSpeedIndex;
}

void set_play_speed(const SharedConfig& config, std::size_t index) {
  const auto& values = speed_values();
  if (index >= values.size()) {
    vxk::panic(fmt::format("index out of bounds: the len is {} but the index is {}", values.size(), index));
  }
  config->write()->PlaySpeed = values[index];
}

void set_scoring(const SharedConfig& config, std::size_t index) { config->write()->Scoring = index == 0; }

std::size_t scoring_index(const SharedConfig& config) { return config->read()->Scoring ? 0 : 1; }

void set_song_rating(const std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Song>>& song, std::size_t index) {
  const auto s = song->read();
  for (const auto& entry : s->scores()) {
    if (!entry) continue;
    const auto chart = vxk::upgrade_weak_or_panic(*entry);
    chart->write()->score.Rating = static_cast<std::uint32_t>(index);
  }
}

std::size_t rating_index(std::uint32_t rating) { return rating <= 5 ? rating : 0; }

}  // namespace zorvan_stages_common::quick_config
