// When a serial port's caller is gone, against a scripted port: what each
// read of the port, each ClearCommError and each GetCommModemStatus answers
// is played from a table, as a modem, a cable or a USB adapter would answer.
#include "platform/windows/serial_line.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// What the port answers to one read and the look after it.
struct Step {
  bool read_ok = true;
  std::string bytes;  // what the read brings (none: its wait ran out)
  DWORD read_error = ERROR_SUCCESS;
  bool clear_ok = true;
  DWORD line_errors = 0;
  DWORD clear_error = ERROR_SUCCESS;
  bool modem_ok = true;  // false with ERROR_NOT_SUPPORTED: no modem signals
  DWORD modem_status = 0;
  DWORD modem_error = ERROR_SUCCESS;
};

Step Dcd(bool on) {
  Step step;
  step.modem_status = on ? MS_RLSD_ON | MS_CTS_ON | MS_DSR_ON : MS_CTS_ON | MS_DSR_ON;
  return step;
}

Step NoModemSignals() {
  Step step;
  step.modem_ok = false;
  step.modem_error = ERROR_NOT_SUPPORTED;
  return step;
}

struct ScriptedPort {
  explicit ScriptedPort(std::vector<Step> steps) : steps(std::move(steps)) {
    calls.read = [this](HANDLE, std::uint8_t* bytes, DWORD size, DWORD& got, DWORD& error) {
      const Step& step = Current();
      error = step.read_error;
      got = 0;
      if (!step.read_ok) return false;
      for (; got < size && got < step.bytes.size(); ++got) {
        bytes[got] = static_cast<std::uint8_t>(step.bytes[got]);
      }
      return true;
    };
    calls.clear_errors = [this](HANDLE, DWORD& line_errors, DWORD& error) {
      const Step& step = Current();
      line_errors = step.line_errors;
      error = step.clear_error;
      return step.clear_ok;
    };
    calls.modem_status = [this](HANDLE, DWORD& status, DWORD& error) {
      const Step& step = Current();
      status = step.modem_status;
      error = step.modem_error;
      return step.modem_ok;
    };
  }
  const Step& Current() const { return steps[std::min(at, steps.size() - 1)]; }
  std::vector<Step> steps;
  std::size_t at = 0;
  ComPort calls;
};

TEST(SerialCaller, GoneOnlyWhereThePortCanTell) {
  Step device_removed;
  device_removed.read_ok = false;
  device_removed.read_error = ERROR_DEVICE_REMOVED;
  Step not_ready = NoModemSignals();  // wine: the pty's far end has closed
  not_ready.clear_ok = false;
  not_ready.clear_error = ERROR_NOT_READY;
  not_ready.modem_error = ERROR_NOT_READY;
  Step framing = Dcd(true);
  framing.line_errors = CE_FRAME | CE_OVERRUN;
  Step broken = Dcd(true);
  broken.line_errors = CE_BREAK;
  Step aborted = Dcd(true);  // a read ended by a line error
  aborted.read_ok = false;
  aborted.read_error = ERROR_OPERATION_ABORTED;
  Step bytes = Dcd(true);
  bytes.bytes = "u\r";
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int gone_at;  // the step whose read finds the caller gone, -1: never
  };
  const Case cases[] = {
      {"DCD on, then off", {Dcd(true), Dcd(true), Dcd(false), Dcd(false)}, 2},
      {"DCD never on (a three-wire cable)", {Dcd(false), Dcd(false), Dcd(false)}, -1},
      {"no modem signals at all", {NoModemSignals(), NoModemSignals()}, -1},
      {"a read error of a device that is gone", {Dcd(true), device_removed}, 1},
      {"the device gone, as wine shows a closed pty", {NoModemSignals(), not_ready}, 1},
      {"a framing error and an overrun", {Dcd(true), framing, Dcd(true)}, -1},
      {"a break", {Dcd(true), broken, bytes, Dcd(true)}, -1},
      {"a read ended by a line error", {Dcd(true), aborted, bytes}, -1},
      {"a read timeout", {Dcd(true), Dcd(true), Dcd(true)}, -1},
  };
  for (const Case& c : cases) {
    ScriptedPort port(c.steps);
    LineState line;
    line.medium = Medium::Serial;
    line.com = &port.calls;
    int gone_at = -1;
    for (port.at = 0; port.at < c.steps.size(); ++port.at) {
      const ReadResult read = LineRead(line, 0);
      if (read == ReadResult::Data) {
        EXPECT_EQ(std::string(line.ahead.begin(), line.ahead.begin() + line.ahead_end),
                  c.steps[port.at].bytes)
            << c.what;
      }
      if (read == ReadResult::Gone && gone_at < 0) gone_at = static_cast<int>(port.at);
    }
    EXPECT_EQ(gone_at, c.gone_at) << c.what;
    EXPECT_EQ(line.carrier_lost, c.gone_at >= 0) << c.what;
    // The carrier the door asks for says the same, on a line still there.
    LineState asked;
    asked.medium = Medium::Serial;
    asked.com = &port.calls;
    int carrier_gone_at = -1;
    for (port.at = 0; port.at < c.steps.size(); ++port.at) {
      if (SerialCarrier(asked) == 0 && carrier_gone_at < 0) {
        carrier_gone_at = static_cast<int>(port.at);
      }
    }
    // A read's own error is not asked for by the carrier alone.
    if (c.steps[static_cast<std::size_t>(std::max(c.gone_at, 0))].read_ok) {
      EXPECT_EQ(carrier_gone_at, c.gone_at) << c.what << " (carrier)";
    }
  }
}

TEST(SerialCaller, ErrorsThatMeanTheDeviceIsGone) {
  for (const DWORD gone : {ERROR_NOT_READY, ERROR_BAD_COMMAND, ERROR_GEN_FAILURE,
                           ERROR_ACCESS_DENIED, ERROR_DEVICE_REMOVED}) {
    EXPECT_TRUE(MeansDeviceGone(gone)) << gone;
  }
  for (const DWORD live : {ERROR_SUCCESS, ERROR_OPERATION_ABORTED, ERROR_NOT_SUPPORTED,
                           ERROR_COUNTER_TIMEOUT, ERROR_IO_PENDING}) {
    EXPECT_FALSE(MeansDeviceGone(live)) << live;
  }
}

}  // namespace
