// SDL's default playback device: its callback drains the ring our render thread fills.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "audio/ring_output.hpp"
#include "core/log.hpp"
#include "core/thread.hpp"

namespace vxk::audio {

namespace {
constexpr const char* kTarget = kClientLogTarget;

/// SDL's audio subsystem is not safe to enter from two threads at once: its start, opens and closes take turns
/// (a start given up while its device still opens goes on beside the reopen of the output that replaced it).
std::atomic<bool> g_sdl_audio_busy{false};
/// An open that finds another under way waits this long for its turn, then gives up this try (the render
/// thread tries again later): a device that hangs in its open holds up nobody else's.
constexpr std::chrono::milliseconds kOpenTurnWait{200};
/// A close waits longer for its turn: it cannot be put off.
constexpr std::chrono::milliseconds kCloseTurnWait{2000};

class SdlAudioTurn {
 public:
  explicit SdlAudioTurn(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      bool expected = false;
      if (g_sdl_audio_busy.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
        taken_ = true;
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) return;
      sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~SdlAudioTurn() {
    if (taken_) g_sdl_audio_busy.store(false, std::memory_order_release);
  }
  SdlAudioTurn(const SdlAudioTurn&) = delete;
  SdlAudioTurn& operator=(const SdlAudioTurn&) = delete;
  bool taken() const noexcept { return taken_; }

 private:
  bool taken_ = false;
};
}  // namespace

class SdlOutput final : public RingOutput {
 public:
  using RingOutput::RingOutput;
  ~SdlOutput() override;

  /// Opens SDL's default device into this output (its audio subsystem initialised, this thread's turn held).
  Result<void> open(std::uint32_t device_frames, const AudioFormat* exact);

  Result<void> start() override;
  void stop() override { SDL_PauseAudioDevice(id_, 1); }
  bool lost() const override { return device_.started && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED; }
  void lock_callback() override { SDL_LockAudioDevice(id_); }
  void unlock_callback() override { SDL_UnlockAudioDevice(id_); }

 private:
  static void SDLCALL callback(void* user, Uint8* stream, int len) {
    audio_stall_point(AudioThreadPoint::DeviceCallback);
    static_cast<SdlOutput*>(user)->drain(reinterpret_cast<std::byte*>(stream), static_cast<std::size_t>(len));
  }

  SDL_AudioDeviceID id_ = 0;
};

SdlOutput::~SdlOutput() {
  const SdlAudioTurn turn(kCloseTurnWait);
  // A callback must never reach this object once it is gone: past the wait it is closed all the same.
  if (!turn.taken()) log::warn(kTarget, "SDL のオーディオデバイスを、別の出力を開き終わるのを待たずに閉じます。");
  // Closing waits for a running callback, so nothing reaches this object afterwards.
  if (id_ != 0) SDL_CloseAudioDevice(id_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Result<void> SdlOutput::open(std::uint32_t device_frames, const AudioFormat* exact) {
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(exact ? exact->samples_per_sec : kPreferredRate);
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(exact ? exact->channels : kPreferredChannels);
  want.samples = static_cast<Uint16>(device_buffer_frames(device_frames));
  want.callback = &SdlOutput::callback;
  want.userdata = this;
  // The mixer works in whatever rate and channel count the device has; SDL converts nothing but the
  // sample type, which stays float. A device opened again keeps the mixer's.
  const int changes =
      exact ? SDL_AUDIO_ALLOW_SAMPLES_CHANGE
            : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
  SDL_AudioSpec spec{};
  id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec, changes);
  if (id_ == 0) {
    const std::string err = SDL_GetError();
    log::error(kTarget, "SDL_OpenAudioDevice: {}", err);
    return fail(hresult::E_FAIL, fmt::format("SDL_OpenAudioDevice: {}", err));
  }
  if (spec.channels == 0 || spec.freq <= 0 || spec.samples == 0) {
    log::error(kTarget, "SDL_OpenAudioDevice: unusable device format");
    return fail(hresult::E_FAIL, "SDL_OpenAudioDevice: unusable device format");
  }
  if (const char* driver = SDL_GetCurrentAudioDriver()) log::info(kTarget, "SDL の出力ドライバー: {}", driver);
  device_.period_frames = spec.samples;
  device_.format = AudioFormat::ieee_float(spec.channels, static_cast<std::uint32_t>(spec.freq));
  return {};
}

Result<void> SdlOutput::start() {
  if (SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED) {
    return fail(audclnt::E_DEVICE_INVALIDATED, "AUDCLNT_E_DEVICE_INVALIDATED");
  }
  SDL_PauseAudioDevice(id_, 0);
  return {};
}

Result<std::pair<std::string, std::shared_ptr<AudioDevice>>> open_sdl_device(std::uint32_t device_frames,
                                                                             const AudioFormat* exact) {
  // The device made here is closed (on a failure too) only after this turn has ended.
  std::shared_ptr<AudioDevice> device;
  const SdlAudioTurn turn(kOpenTurnWait);
  if (!turn.taken()) return fail(hresult::E_FAIL, "SDL: another output is being opened or closed");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    const std::string err = SDL_GetError();
    log::error(kTarget, "SDL_InitSubSystem(SDL_INIT_AUDIO): {}", err);
    return fail(hresult::E_FAIL, fmt::format("SDL_InitSubSystem(SDL_INIT_AUDIO): {}", err));
  }
  device = std::make_shared<AudioDevice>();
  auto sdl = std::make_unique<SdlOutput>(*device);
  SdlOutput& output = *sdl;
  // Owned by the device from here: a failed open quits the subsystem as the device goes.
  device->output = std::move(sdl);

  std::string name = "Unknown";
  char* default_name = nullptr;
  SDL_AudioSpec default_spec{};
  if (SDL_GetDefaultAudioInfo(&default_name, &default_spec, 0) == 0 && default_name != nullptr) {
    if (default_name[0] != '\0') name = default_name;
    SDL_free(default_name);
  }
  if (auto opened = output.open(device_frames, exact); !opened) return fail(opened.error());
  return std::pair{std::move(name), std::move(device)};
}

}  // namespace vxk::audio
