// A typed line from the caller, fed through the simulated host: any bytes
// at any pace, a carrier that goes, keys from the sysop. The line never
// exceeds 255 characters, holds what was typed (backspaces applied, NULs
// and the CR left out), and only a silence past the idle limit hangs up.
//
// Input bytes arrive one after another at the current arrival time, except:
//   0xFE k   the arrival time moves on k seconds
//   0xFD k   the carrier drops k tenths of a second after the arrival time
//   0xFC b   the sysop presses key b at the arrival time
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/door_state_test_support.h"
#include "link/serial_link.h"
#include "platform/program.h"
#include "platform/serial_port.h"
#include "platform/sim/sim_host.h"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

constexpr std::uint8_t Pause = 0xFE;
constexpr std::uint8_t CarrierDrop = 0xFD;
constexpr std::uint8_t SysopKey = 0xFC;

// The idle limit is 4320 ticks of 1/18.2065 s, 237.3 seconds.
constexpr std::uint64_t SurelyIdleMs = 238000;
constexpr std::uint64_t NeverIdleMs = 236000;

struct Script {
  std::string typed;  // the caller's bytes up to the first CR, in order
  bool cr = false;
  bool carrier_drops = false;
  bool keys = false;
  std::uint64_t longest_gap_ms = 0;  // before the CR (or the end)
};

Script Play(const std::uint8_t* data, std::size_t size) {
  Script script;
  const std::uint64_t start_ms = sim::ClockMs();
  std::uint64_t at_ms = start_ms;
  std::uint64_t last_ms = start_ms;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    const bool escaped = byte == Pause || byte == CarrierDrop || byte == SysopKey;
    if (escaped && i + 1 < size) {
      const std::uint8_t value = data[++i];
      if (byte == Pause) {
        at_ms += value * 1000ULL;
      } else if (byte == CarrierDrop) {
        if (!script.carrier_drops) sim::Line().carrier_drop_ms = at_ms + value * 100ULL;
        script.carrier_drops = true;
      } else {
        sim::PressKeysAt(at_ms, std::string(1, static_cast<char>(value)));
        script.keys = true;
      }
      continue;
    }
    sim::ReceiveAt(at_ms, std::string(1, static_cast<char>(byte)));
    if (!script.cr) {
      script.longest_gap_ms = std::max(script.longest_gap_ms, at_ms - last_ms);
      last_ms = at_ms;
      if (byte == '\r') {
        script.cr = true;
      } else {
        script.typed += static_cast<char>(byte);
      }
    }
  }
  return script;
}

// Backspace takes back one character, NUL counts for nothing, and past 255
// characters the rest is dropped.
std::string Expected(const std::string& typed) {
  std::string line;
  for (char c : typed) {
    if (c == '\b') {
      if (!line.empty()) line.pop_back();
    } else if (c != '\0' && line.size() < 255) {
      line += c;
    }
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetDoorState();
  Link.PortNumber = 1;
  Link.LocalMode = false;
  Expect(SioRxBuf(0, Link.ReceiveBuffer.data(), BufferSizeCode) == 0);
  Expect(SioReset(0, KeepPortSettings) == 0);
  const Script script = Play(data, size);

  bool hung_up = false;
  ShortString line;
  try {
    line = ReceiveLine();
  } catch (const ProgramEnd& end) {
    Expect(end.exit_code == 0);
    hung_up = true;
  }
  Expect(line.Size() <= 255);
  if (script.carrier_drops || script.keys) return 0;
  if (!script.cr) {
    // Without a CR the line waits out the idle limit after the last byte.
    Expect(hung_up);
    return 0;
  }
  if (script.longest_gap_ms >= SurelyIdleMs) Expect(hung_up);
  if (script.longest_gap_ms <= NeverIdleMs) {
    Expect(!hung_up);
    Expect(line.View() == Expected(script.typed));
  }
  return 0;
}
