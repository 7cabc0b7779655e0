// The host's waits and the stop signal: a stop that comes just before a wait
// begins, after the wait has looked at the records, still ends the wait at
// once. Each case runs in a child of its own, which the stop ends for good.
#include "platform/posix/waits.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "platform/console_host.h"
#include "platform/posix/loopback_test_support.h"
#include "platform/posix/pty_test_support.h"
#include "platform/posix/tcp_connect.h"
#include "platform/program.h"
#include "platform/serial_host.h"
#include "platform/serial_port.h"
#include "platform/speaker_host.h"

namespace {

using posix_test::MasterReader;
using posix_test::Pty;

// Each wait would last about a minute if the stop did not end it.
constexpr int WaitMs = 60000;
constexpr std::int16_t WaitTicks = 1092;
// The child must be done long before its wait would have ended by itself.
constexpr int ChildLimitMs = 30000;

// The stop as it comes between a wait's look at the records and its sleep:
// held back, so pending when the sleep begins.
void StopArrivesHeldBack() {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, nullptr);
  raise(SIGTERM);
}

bool EnableLine(const Pty& line) {
  static std::uint8_t buffer[128];
  setenv("QU_COM1", line.slave_name.c_str(), 1);
  return SioRxBuf(0, buffer, 4) == 0 && SioReset(0, KeepPortSettings) == 0;
}

TEST(Waits, AStopJustBeforeAWaitEndsItAtOnce) {
  Pty console;
  MasterReader sysop(console.master);
  Pty line;
  // A BBS whose queue of connections is full never answers another.
  posix_test::LoopbackListener full(0);
  ASSERT_FALSE(full.port.empty());
  std::vector<int> queued;
  for (int i = 0; i < 8; ++i) {
    std::string error;
    const int fd = ConnectTcp("127.0.0.1", full.port, 300, error);
    if (fd < 0) break;
    queued.push_back(fd);
  }
  const struct {
    const char* wait;
    std::function<bool()> run;  // false when the wait went wrong otherwise
  } cases[] = {
      {"a delay",
       [] {
         HostDelay(WaitMs);
         return true;
       }},
      {"a key",
       [] {
         HostWaitForKey(WaitMs);
         return true;
       }},
      {"a byte from the caller",
       [&] { return EnableLine(line) && HostLineGet(0, WaitTicks) == SioCode::Timeout; }},
      {"a line that takes nothing more",
       [&] {
         if (!EnableLine(line)) return false;
         const std::string burst(1 << 16, 'x');
         return HostLineWrite(0, reinterpret_cast<const std::uint8_t*>(burst.data()),
                              static_cast<int>(burst.size()), WaitTicks) == SioCode::Timeout;
       }},
      {"a BBS that does not answer",
       [&] {
         std::string error;
         return ConnectTcp("127.0.0.1", full.port, WaitMs, error) == -1 &&
                error.find("Operation canceled") != std::string::npos;
       }},
  };
  for (const auto& c : cases) {
    const pid_t child = posix_test::StartChild([&] {
      setenv("QU_CONSOLE", console.slave_name.c_str(), 1);
      unsetenv("QU_LOG");
      StartHost();
      StopArrivesHeldBack();
      if (!c.run()) return 2;
      return StopSignal() == SIGTERM ? 0 : 3;
    });
    EXPECT_EQ(posix_test::WaitChildWithin(child, ChildLimitMs), 0) << c.wait;
  }
  for (int fd : queued) close(fd);
}

}  // namespace
