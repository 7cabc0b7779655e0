#include "platform/serial_port.h"

#include <algorithm>
#include <array>

#include "platform/console.h"
#include "platform/program.h"
#include "platform/serial_host.h"

namespace {

struct PortState {
  // SioRxBuf was given a buffer, which SioReset requires; the host reads
  // ahead into its own and never touches this one.
  bool has_receive_buffer = false;
  bool enabled = false;
  std::int16_t cts_wait_ticks = 0;  // 0 until SioFlow: a byte waits as long as it must
  bool suspended = false;
  // Bytes collected for the line, and a sending failure not yet answered.
  std::array<std::uint8_t, OutputBufferBytes> output{};
  int output_count = 0;
  bool output_failed = false;
};

constexpr int PortCount = 4;
std::array<PortState, PortCount> ports;
// Once a caller's carrier has been found gone in a run, the log's end line
// says so, however the door went on.
bool carrier_lost_seen = false;

void NoteCarrier(std::int16_t carrier) {
  if (carrier == 0) carrier_lost_seen = true;
}

bool BadPort(std::int16_t port) {
  return port < 0 || port >= PortCount;
}

// -4 for a port outside 0 to 3, -2 for one that is not enabled, else 0.
std::int16_t CheckEnabled(std::int16_t port) {
  if (BadPort(port)) return SioCode::BadPort;
  if (!ports[port].enabled) return SioCode::NotEnabled;
  return 0;
}

// Without SioFlow a byte still may not wait forever.
constexpr std::int16_t DefaultPutWaitTicks = 240;

std::int16_t PutWaitTicks(const PortState& state) {
  return state.cts_wait_ticks > 0 ? state.cts_wait_ticks : DefaultPutWaitTicks;
}

// Sends what the port has collected. A line that will not take it loses it
// all, as a UART that timed out sends nothing more of it; the failure is kept
// until a SioPutByte or SioFlush answers it.
void SendCollected(int port) {
  PortState& state = ports[port];
  if (state.output_count == 0) return;
  const int count = state.output_count;
  state.output_count = 0;
  if (HostLineWrite(port, state.output.data(), count, PutWaitTicks(state)) < 0) {
    state.output_failed = true;
  }
}

// The failure kept since the last answer, now answered.
std::int16_t TakeFailure(PortState& state) {
  if (!state.output_failed) return 0;
  state.output_failed = false;
  return SioCode::Timeout;
}

}  // namespace

std::int16_t SioRxBuf(std::int16_t port, std::uint8_t* buffer, std::int16_t size_code) {
  if (BadPort(port)) return SioCode::BadPort;
  if (size_code < 0 || size_code > 12) return SioCode::BadBufferCode;
  ports[port].has_receive_buffer = buffer != nullptr;
  return 0;
}

std::int16_t SioReset(std::int16_t port, std::int16_t baud_code) {
  if (BadPort(port)) return SioCode::BadPort;
  PortState& state = ports[port];
  if (!state.has_receive_buffer) return SioCode::NoBuffer;
  if (state.enabled) return SioCode::AlreadyEnabled;
  if (baud_code < KeepPortSettings || baud_code > 9) return SioCode::BadBaudCode;
  const std::int16_t opened = HostLineOpen(port, baud_code);
  if (opened < 0) return opened;
  state.enabled = true;
  state.cts_wait_ticks = 0;
  carrier_lost_seen = false;
  return 0;
}

std::int16_t SioFlow(std::int16_t port, std::int16_t ticks) {
  if (const std::int16_t bad = CheckEnabled(port)) return bad;
  ports[port].cts_wait_ticks = ticks;
  HostLineFlow(port);
  return 0;
}

std::int16_t SioPutByte(std::int16_t port, std::uint8_t byte) {
  if (const std::int16_t bad = CheckEnabled(port)) return bad;
  PortState& state = ports[port];
  if (state.output_count == OutputBufferBytes) {
    SendCollected(port);
    EndIfStopped();
  }
  // The byte that answers a failure is not sent either, as a UART's byte
  // that timed out is not.
  if (const std::int16_t failed = TakeFailure(state)) return failed;
  state.output[state.output_count++] = byte;
  return 0;
}

std::int16_t SioFlush(std::int16_t port) {
  if (const std::int16_t bad = CheckEnabled(port)) return bad;
  // Only a flush that sends can have waited for the line, and a stop that
  // ended that wait ends the run. One with nothing to send (the link flushes
  // wherever it turns to something else, often with nothing collected)
  // leaves the stop to the next wait: looking costs the host a system call.
  if (ports[port].output_count > 0) {
    SendCollected(port);
    EndIfStopped();
  }
  return TakeFailure(ports[port]);
}

std::int16_t SioGetByte(std::int16_t port, std::int16_t ticks) {
  if (const std::int16_t bad = CheckEnabled(port)) return bad;
  SendCollected(port);
  const std::int16_t result = HostLineGet(port, ticks);
  EndIfStopped();
  return result;
}

std::int16_t SioRxClear(std::int16_t port) {
  if (const std::int16_t bad = CheckEnabled(port)) return bad;
  // Nothing collected goes out first: the bytes passed over are those that
  // came before it.
  const int passed_over = HostLineDiscard(port);
  EndIfStopped();
  return static_cast<std::int16_t>(std::min(passed_over, 0x7FFF));
}

std::int16_t SioCarrier(std::int16_t port) {
  if (const std::int16_t bad = CheckEnabled(port)) return bad;
  SendCollected(port);
  const std::int16_t carrier = HostLineCarrier(port);
  NoteCarrier(carrier);
  return carrier;
}

LineType SioLineType(std::int16_t port) {
  if (CheckEnabled(port) != 0) return LineType::Unknown;
  return HostLineType(port);
}

std::int16_t SioSetDtr(std::int16_t port, char command) {
  if (const std::int16_t bad = CheckEnabled(port)) return bad;
  switch (command) {
    case 'C':
    case 'c':
      HostLineSetDtr(port, false);
      return 0;
    case 'S':
    case 's':
      HostLineSetDtr(port, true);
      return 0;
    case 'R':
    case 'r':
      return HostLineReadDtr(port);
    default:
      return SioCode::BadDtrCommand;
  }
}

std::int16_t SioClose(std::int16_t port) {
  if (const std::int16_t bad = CheckEnabled(port)) return bad;
  SendCollected(port);
  NoteCarrier(HostLineCarrier(port));
  HostLineClose(port);
  ports[port] = PortState{};
  return 0;
}

std::string_view SioErrorMessage(std::int16_t code) {
  if (code >= 0) return "No error.";
  switch (code) {
    case SioCode::Timeout:
      return "Timeout waiting for I/O.";
    case SioCode::NotEnabled:
      return "Port not enabled. Call SioReset first.";
    case SioCode::NoBuffer:
      return "No buffer available. Call SioRxBuf first.";
    case SioCode::BadPort:
      return "Bad port. Expect 0 to 3.";
    case SioCode::BadDtrCommand:
      return "Expecting 'S', 'C', or 'R' as 2nd argument.";
    case SioCode::BadBreakCommand:
      return "Expecting 'A', 'C', or 'D' as 2nd argument.";
    case SioCode::BadParityCode:
      return "Bad parity code. Expect 0 to 7.";
    case SioCode::BadStopBitsCode:
      return "Bad stop bits code. Expect 0 or 1.";
    case SioCode::BadWordLengthCode:
      return "Bad wordlength code. Expect 0 to 3.";
    case SioCode::BadBufferCode:
      return "Bad buffer size code. Expect 0 to 12.";
    case SioCode::BadBaudCode:
      return "Bad baud rate code specified. Expect 0 to 9.";
    case SioCode::LoopbackFailed:
      return "LOOPBACK test fails.";
    case SioCode::UartUndefined:
      return "UART undefined.";
    case SioCode::NoUart:
      return "Bad or missing UART.";
    case SioCode::AlreadyEnabled:
      return "Port already enabled.";
    case SioCode::PortPairInUse:
      return "Cannot enable both COM1 & COM3 or COM2 & COM4";
    default:
      return "No such error code.";
  }
}

std::int16_t SioErrorText(std::int16_t code) {
  WriteTextLine(SioErrorMessage(code));
  return 0;
}

std::uint32_t SioTicks() {
  return HostTicks();
}

bool SioAnyCarrierLost() {
  for (int port = 0; port < PortCount; ++port) {
    if (ports[port].enabled) NoteCarrier(HostLineCarrier(port));
  }
  return carrier_lost_seen;
}

void SioReleaseAll() {
  for (int port = 0; port < PortCount; ++port) {
    if (ports[port].enabled) {
      SendCollected(port);
      HostLineClose(port);
    }
    ports[port] = PortState{};
  }
}

void SioFlushAll() {
  for (int port = 0; port < PortCount; ++port) {
    if (ports[port].enabled) SendCollected(port);
  }
}

void SioSuspendAll() {
  for (int port = 0; port < PortCount; ++port) {
    if (ports[port].enabled && !ports[port].suspended) {
      SendCollected(port);
      HostLineSuspend(port);
      ports[port].suspended = true;
    }
  }
}

void SioResumeAll() {
  for (int port = 0; port < PortCount; ++port) {
    if (ports[port].suspended) {
      HostLineResume(port);
      ports[port].suspended = false;
    }
  }
}
