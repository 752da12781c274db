#pragma once
// Helpers for widget tests without a display: a render target that only has a size, a context with the
// configuration and the message catalog, and a clock the test moves by hand.
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

namespace zorvan_stages_common::test {

/// A target of `width` × `height` pixels without device objects (enough for widgets that only read its size).
inline std::shared_ptr<vxk::graphics::RenderTargetTexture2D> sized_target(float width = 1920.0f,
                                                                          float height = 1080.0f) {
  auto target = std::make_shared<vxk::graphics::RenderTargetTexture2D>();
  target->size = {width, height};
  return target;
}

/// A context with the default configuration, the catalog and `locale`; no graphics or audio.
inline zorvan_core::app_context::AppContext& headless_context(zorvan_core::app_context::AppContext& context,
                                                              std::string locale = "") {
  context.locale_name = std::move(locale);
  context.message_catalog = std::make_shared<zorvan_resources::MessageCatalog>();
  context.config =
      std::make_shared<vxk::RwLockEx<zorvan_core::app_context::Config>>(zorvan_core::app_context::Config::default_());
  return context;
}

/// The play information of a context, over an audio system on SDL's dummy driver (the play information needs
/// one); the audio system is disposed when this ends.
class WithPlayInfo {
 public:
  explicit WithPlayInfo(zorvan_core::app_context::AppContext& context) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto audio = vxk::audio::AudioSystem::create();
    EXPECT_TRUE(audio.has_value());
    if (!audio) return;
    audio_ = std::move(*audio);
    context.audio_system = audio_;
    context.play_info = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::PlayInfo>>(audio_);
  }
  ~WithPlayInfo() {
    if (audio_) audio_->dispose();
  }
  WithPlayInfo(const WithPlayInfo&) = delete;
  WithPlayInfo& operator=(const WithPlayInfo&) = delete;

 private:
  std::shared_ptr<vxk::audio::AudioSystem> audio_;
};

/// Seconds that move only when the test says so.
struct FakeClock {
  std::shared_ptr<double> now = std::make_shared<double>(100.0);
  vxk::timer::TimeSource source() const {
    return [now = now] { return *now; };
  }
  void advance_ms(double ms) const { *now += ms / 1000.0; }
};

}  // namespace zorvan_stages_common::test
