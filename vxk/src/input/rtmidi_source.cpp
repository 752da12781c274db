// The system's MIDI input through RtMidi on the ALSA sequencer. RtMidi opens one port per client object; the
// port list is read by a client of its own. JACK is never asked: without a server, libjack writes its
// connection failures to standard error at every start, where no callback can catch them.
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <regex>

#include <rtmidi/RtMidi.h>

#include "core/log.hpp"
#include "input/input_device.hpp"
#include "input/midi_source.hpp"
#include "sync/mutex_ex.hpp"

namespace vxk::input {
namespace {

constexpr std::string_view kTarget = "vxk::input::rtmidi_source";
constexpr const char* kClientName = "Zorvan";

// RtMidi reports warnings through this instead of writing to stderr.
void log_rtmidi_error(RtMidiError::Type type, const std::string& text, void*) {
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
    log::debug(kTarget, "RtMidi: {}", text);
  } else {
    log::error(kTarget, "RtMidi: {}", text);
  }
}

constexpr RtMidi::Api kApi = RtMidi::LINUX_ALSA;
constexpr const char* kSequencer = "/dev/snd/seq";

// The ports of a client object, by system id; identical names get "#2", "#3" … in list order.
std::vector<std::pair<MidiPortInfo, unsigned>> ports_of(RtMidiIn& in) {
  std::vector<std::pair<MidiPortInfo, unsigned>> out;
  const unsigned count = in.getPortCount();
  for (unsigned i = 0; i < count; ++i) {
    const std::string raw = sanitize_utf8(in.getPortName(i));
    if (raw.empty()) continue;
    std::string id = midi_port_id("ALSA", raw);
    const std::string base = id;
    for (int n = 2; std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.first.id == id; }); ++n) {
      id = base + "#" + std::to_string(n);
    }
    // The display name drops the client and port numbers, which change from one plug-in to the next.
    std::string name = raw;
    static const std::regex kNumbers(R"( \d+:\d+$)");
    name = std::regex_replace(name, kNumbers, "");
    out.push_back({MidiPortInfo{std::move(id), std::move(name)}, i});
  }
  return out;
}

class RtMidiPort final : public MidiPort {
 public:
  RtMidiPort(std::unique_ptr<RtMidiIn> in, MidiMessageCallback callback)
      : in_(std::move(in)), callback_(std::move(callback)) {}
  ~RtMidiPort() override { close(); }

  static void on_message(double, std::vector<unsigned char>* message, void* user) {
    if (message == nullptr || message->empty()) return;
    auto* self = static_cast<RtMidiPort*>(user);
    self->callback_(std::span<const std::uint8_t>(message->data(), message->size()));
  }

  /// The client object while the port is open (the opener sets the callback on it before anyone closes).
  RtMidiIn* in() const { return in_.lock()->get(); }

  void close() override {
    // Taken out under the lock and closed with none held: closing waits for a running callback. The port has
    // one closer (its owner); a second call finds it closed.
    std::unique_ptr<RtMidiIn> in = std::move(*in_.lock());
    if (!in) return;
    try {
      in->cancelCallback();
      in->closePort();
    } catch (const RtMidiError& e) {
      log::error(kTarget, "RtMidiIn::closePort: {}", e.getMessage());
    }
  }

 private:
  sync::MutexEx<std::unique_ptr<RtMidiIn>> in_;
  MidiMessageCallback callback_;
};

class RtMidiSource final : public MidiSource {
 public:
  explicit RtMidiSource(std::unique_ptr<RtMidiIn> lister) : lister_(std::move(lister)) {}

  Result<std::vector<MidiPortInfo>> list_ports() override {
    try {
      std::vector<MidiPortInfo> out;
      for (auto& [info, index] : ports_of(*lister_)) out.push_back(std::move(info));
      return out;
    } catch (const RtMidiError& e) {
      return fail(hresult::E_FAIL, e.getMessage());
    }
  }

  Result<std::unique_ptr<MidiPort>> open_port(const std::string& id, MidiMessageCallback callback) override {
    try {
      auto in = std::make_unique<RtMidiIn>(kApi, kClientName);
      in->setErrorCallback(&log_rtmidi_error, nullptr);
      // The port is found by id again in this client's own list: numbers may have moved since the listing.
      std::optional<unsigned> index;
      for (const auto& [info, i] : ports_of(*in)) {
        if (info.id == id) index = i;
      }
      if (!index) return fail(hresult::E_INVALIDARG, "ポートが見つかりません。[" + id + "]");
      in->openPort(*index, "Zorvan Input");
      if (!in->isPortOpen()) return fail(hresult::E_FAIL, "ポートを開けません。[" + id + "]");
      // System exclusive, clock and active sensing are of no use here.
      in->ignoreTypes(true, true, true);
      auto port = std::make_unique<RtMidiPort>(std::move(in), std::move(callback));
      try {
        port->in()->setCallback(&RtMidiPort::on_message, port.get());
      } catch (const RtMidiError& e) {
        port->close();
        return fail(hresult::E_FAIL, e.getMessage());
      }
      return std::unique_ptr<MidiPort>(std::move(port));
    } catch (const RtMidiError& e) {
      return fail(hresult::E_FAIL, e.getMessage());
    }
  }

 private:
  std::unique_ptr<RtMidiIn> lister_;
};

}  // namespace

std::string midi_port_id(std::string_view prefix, std::string_view port_name) {
  static const std::regex kNumbers(R"( \d+:\d+$)");
  const std::string name = std::regex_replace(std::string(port_name), kNumbers, "");
  const auto colon = name.find(':');
  const std::string client = colon == std::string::npos ? name : name.substr(0, colon);
  const std::string port = colon == std::string::npos ? std::string() : name.substr(colon + 1);
  return std::string(prefix) + "#" + client + "#" + port;
}

namespace {

using SourceMaker = std::function<Result<std::unique_ptr<MidiSource>>()>;

sync::MutexEx<SourceMaker>& test_source() {
  static sync::MutexEx<SourceMaker> source;
  return source;
}

}  // namespace

void set_system_midi_source_for_tests(std::function<Result<std::unique_ptr<MidiSource>>()> source) {
  *test_source().lock() = std::move(source);
}

Result<std::unique_ptr<MidiSource>> open_system_midi_source() {
  {
    // Copied out: the maker opens a source, which may take its time.
    const SourceMaker source = *test_source().lock();
    if (source) return source();
  }
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  if (std::find(compiled.begin(), compiled.end(), kApi) == compiled.end()) {
    return fail(hresult::E_FAIL, "ALSA: RtMidi に ALSA シーケンサの API がありません。");
  }
  // Without a usable sequencer device alsa-lib would only fail, writing to stderr on its way.
  if (::access(kSequencer, R_OK | W_OK) != 0) {
    return fail(hresult::E_FAIL, fmt::format("ALSA: {} を開けません。", kSequencer));
  }
  try {
    auto lister = std::make_unique<RtMidiIn>(kApi, kClientName);
    lister->setErrorCallback(&log_rtmidi_error, nullptr);
    return std::unique_ptr<MidiSource>(std::make_unique<RtMidiSource>(std::move(lister)));
  } catch (const RtMidiError& e) {
    return fail(hresult::E_FAIL, "ALSA: " + e.getMessage());
  }
}

}  // namespace vxk::input
