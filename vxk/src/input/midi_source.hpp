#pragma once
// Where MIDI input comes from: the system's MIDI input ports (the ALSA sequencer), or whatever a
// test puts in their place. The MIDI input lists the ports by polling and opens each one it has not seen.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <vxk/src/core/error.hpp>

namespace vxk::input {

/// One input port as the system lists it.
struct MidiPortInfo {
  /// The port's system id: "ALSA#<client>#<port>" or "JACK#<client>#<port>" (names, never the numbers
  /// the system hands out anew on each plug-in), with "#2", "#3" … for further identical ports.
  std::string id;
  /// The port's display name.
  std::string name;
  friend bool operator==(const MidiPortInfo&, const MidiPortInfo&) = default;
};

/// The bytes of one complete MIDI message (status byte first).
using MidiMessageCallback = std::function<void(std::span<const std::uint8_t> message)>;

/// An open port; messages reach its callback (on a thread of the source) until it is closed.
class MidiPort {
 public:
  virtual ~MidiPort() = default;
  /// Stops the messages and releases the port; waits for a callback that is running to return.
  virtual void close() = 0;
};

class MidiSource {
 public:
  virtual ~MidiSource() = default;
  /// The input ports present now.
  virtual Result<std::vector<MidiPortInfo>> list_ports() = 0;
  /// Opens the port with the given system id. A port whose callback cannot be set is closed again and the
  /// failure returned.
  virtual Result<std::unique_ptr<MidiPort>> open_port(const std::string& id, MidiMessageCallback callback) = 0;
};

/// The system's MIDI input: the ALSA sequencer (JACK is never probed). Fails, writing nothing to standard
/// error, when the sequencer cannot be reached (a machine without a usable /dev/snd/seq).
Result<std::unique_ptr<MidiSource>> open_system_midi_source();

/// Makes `open_system_midi_source` open `source` instead, for the rest of the process (an empty function: the
/// sequencer again). Tests that run the whole program play a kit through it.
void set_system_midi_source_for_tests(std::function<Result<std::unique_ptr<MidiSource>>()> source);

/// The port id of a port name as the system reports it: "Client:Port 24:0" (ALSA, numbers dropped) or
/// "client:port" (JACK) under `prefix` ("ALSA", "JACK") becomes "<prefix>#Client#Port".
std::string midi_port_id(std::string_view prefix, std::string_view port_name);

}  // namespace vxk::input
