// line_echo: a test-only program that sends back every byte its line brings.
// The door never echoes what it reads, so whole-process tests run this over
// the same port service, with COM2 set up exactly as the door's link does, to
// show what crosses the line from the caller's side to the program's.
//
//   line_echo COUNT [SILENT_SECONDS]
//
// Ends after echoing COUNT bytes, or once nothing came for SILENT_SECONDS (5
// unless given) or the far end hung up; then closes the port and exits 0. A
// service call that fails ends it with 1 and the call on standard error.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/program.h"
#include "platform/serial_port.h"

namespace {

constexpr std::int16_t Port = 1;  // COM2, where the door's tests put the caller
// The door's link: a 128-byte ring, the host's own speed, CTS for 240 ticks.
constexpr std::int16_t BufferSizeCode = 4;
constexpr std::int16_t CtsWaitTicks = 240;
// About a second, so that the silence and the far end are looked at often.
constexpr std::int16_t ByteWaitTicks = 18;

std::uint8_t receive_buffer[128] = {};
long wanted_bytes = 0;
long silent_limit_s = 5;

void Check(std::int16_t result, const char* call) {
  if (result >= 0) return;
  const std::string message(SioErrorMessage(result));
  std::fprintf(stderr, "line_echo: %s answered %d: %s\n", call, result, message.c_str());
  EndProgram(1);
}

void EchoLine() {
  Check(SioRxBuf(Port, receive_buffer, BufferSizeCode), "SioRxBuf");
  Check(SioReset(Port, KeepPortSettings), "SioReset");
  Check(SioFlow(Port, CtsWaitTicks), "SioFlow");
  using Clock = std::chrono::steady_clock;
  const Clock::duration silent_limit = std::chrono::seconds(silent_limit_s);
  Clock::time_point last_byte = Clock::now();
  long echoed = 0;
  while (echoed < wanted_bytes) {
    const std::int16_t byte = SioGetByte(Port, ByteWaitTicks);
    if (byte == SioCode::Timeout) {
      // A line without carrier answers at once, so it must end the wait.
      const std::int16_t carrier = SioCarrier(Port);
      Check(carrier, "SioCarrier");
      if (carrier == 0 || Clock::now() - last_byte >= silent_limit) {
        std::fprintf(stderr, "line_echo: %s after %ld of %ld bytes\n",
                     carrier == 0 ? "the far end hung up" : "the line went silent", echoed,
                     wanted_bytes);
        break;
      }
      continue;
    }
    Check(byte, "SioGetByte");
    Check(SioPutByte(Port, static_cast<std::uint8_t>(byte)), "SioPutByte");
    ++echoed;
    last_byte = Clock::now();
  }
  Check(SioClose(Port), "SioClose");
}

// A whole positive number, or 0.
long PositiveNumber(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value > 0 ? value : 0;
}

}  // namespace

int main(int argc, char** argv) {
  wanted_bytes = argc >= 2 ? PositiveNumber(argv[1]) : 0;
  if (argc == 3) silent_limit_s = PositiveNumber(argv[2]);
  if (argc > 3 || wanted_bytes == 0 || silent_limit_s == 0) {
    std::fprintf(stderr, "usage: line_echo COUNT [SILENT_SECONDS]\n");
    return 2;
  }
  StartHost();
  return RunProgram(EchoLine);
}
