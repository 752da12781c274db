#pragma once
// Test doubles for the input layer: a play clock set by hand and a MIDI source whose ports and messages
// the test makes up. Header-only, so other libraries' input tests use the same ones.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vxk/src/input/input_system.hpp>
#include <vxk/src/input/midi_source.hpp>
#include <vxk/src/timer/timer.hpp>

namespace vxk::input::test {

class ManualTimer final : public timer::Timer {
 public:
  explicit ManualTimer(double now = 0.0) : now_(now) {}
  double elapsed() override { return now_.load(); }
  void reset() override { now_ = 0.0; }
  void reset_to(double seconds) override { now_ = seconds; }
  void pause() override {}
  void resume() override {}
  void set(double seconds) { now_ = seconds; }

 private:
  std::atomic<double> now_;
};

// The ports the fake source lists, and the callbacks of the open ones.
struct FakeMidiBus {
  std::mutex mutex;
  std::vector<MidiPortInfo> ports;
  std::map<std::string, MidiMessageCallback> open;
  int opens = 0;
  int closes = 0;
  // Runs inside open_port, before the port is open (to act while an opening is under way).
  std::function<void()> on_open;
  // Run inside list_ports and a port's close, outside the bus's lock, on every call: a driver that hangs.
  std::function<void()> on_list;
  std::function<void()> on_close;

  void plug(std::string id, std::string name) {
    std::lock_guard lock(mutex);
    ports.push_back(MidiPortInfo{std::move(id), std::move(name)});
  }
  void unplug(const std::string& id) {
    std::lock_guard lock(mutex);
    std::erase_if(ports, [&](const MidiPortInfo& p) { return p.id == id; });
  }
  // Delivers a message to an open port, as the system's thread would.
  bool send(const std::string& id, std::vector<std::uint8_t> bytes) {
    MidiMessageCallback callback;
    {
      std::lock_guard lock(mutex);
      const auto found = open.find(id);
      if (found == open.end()) return false;
      callback = found->second;
    }
    callback(bytes);
    return true;
  }
};

class FakeMidiPort final : public MidiPort {
 public:
  FakeMidiPort(std::shared_ptr<FakeMidiBus> bus, std::string id) : bus_(std::move(bus)), id_(std::move(id)) {}
  void close() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(bus_->mutex);
      hook = bus_->on_close;
    }
    if (hook) hook();
    std::lock_guard lock(bus_->mutex);
    if (closed_) return;
    closed_ = true;
    ++bus_->closes;
    bus_->open.erase(id_);
  }

 private:
  std::shared_ptr<FakeMidiBus> bus_;
  std::string id_;
  bool closed_ = false;
};

class FakeMidiSource final : public MidiSource {
 public:
  explicit FakeMidiSource(std::shared_ptr<FakeMidiBus> bus) : bus_(std::move(bus)) {}
  Result<std::vector<MidiPortInfo>> list_ports() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(bus_->mutex);
      hook = bus_->on_list;
    }
    if (hook) hook();
    std::lock_guard lock(bus_->mutex);
    return bus_->ports;
  }
  Result<std::unique_ptr<MidiPort>> open_port(const std::string& id, MidiMessageCallback callback) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(bus_->mutex);
      hook = std::exchange(bus_->on_open, {});
    }
    if (hook) hook();
    std::lock_guard lock(bus_->mutex);
    ++bus_->opens;
    bus_->open[id] = std::move(callback);
    return std::unique_ptr<MidiPort>(std::make_unique<FakeMidiPort>(bus_, id));
  }

 private:
  std::shared_ptr<FakeMidiBus> bus_;
};

// Input-system options with the fake source and no watcher thread (the test scans the ports itself).
inline InputSystemOptions fake_midi_options(std::shared_ptr<FakeMidiBus> bus) {
  InputSystemOptions options;
  options.midi_source = [bus]() -> Result<std::unique_ptr<MidiSource>> {
    return std::unique_ptr<MidiSource>(std::make_unique<FakeMidiSource>(bus));
  };
  options.midi_poll_interval = std::chrono::milliseconds(0);
  return options;
}

// A window handle for registration outside a real window (no window system is needed for input records).
inline core::WindowHandle test_window() { return core::WindowHandle{1}; }

}  // namespace vxk::input::test
