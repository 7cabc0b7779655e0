#include "platform/speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/pty_test_support.h"

namespace {

using posix_test::MasterReader;
using posix_test::Pty;
using posix_test::ScopedEnv;

void SoundAlarm() {
  for (int hz = 500; hz <= 900; ++hz) {
    Delay(1);
    Sound(static_cast<std::uint16_t>(hz));
  }
  NoSound();
}

TEST(Speaker, AlarmRingsOneBellOnTheSysopsTerminal) {
  Pty pty;
  MasterReader sysop(pty.master);
  ScopedEnv console("QU_CONSOLE", pty.slave_name);
  ScopedEnv log("QU_LOG", std::nullopt);
  StartConsoleHost();
  StartConsole();
  ClearScreen();
  sysop.Take();

  const auto start = std::chrono::steady_clock::now();
  SoundAlarm();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(401));
  EXPECT_EQ(sysop.Take(), "\a");

  NoSound();  // nothing was sounding
  SoundAlarm();
  EXPECT_EQ(sysop.Take(), "\a");
  HostRestoreConsole();
}

TEST(Speaker, NoBellOnTheCallersLine) {
  Pty line;
  const pid_t child = posix_test::StartChild([&] {
    dup2(line.slave, 0);
    dup2(line.slave, 1);
    dup2(line.slave, 2);
    unsetenv("QU_CONSOLE");
    unsetenv("QU_LOG");
    StartConsoleHost();
    StartConsole();
    ConsoleNoteLineEnabled(0, 1);
    SoundAlarm();
    HostRestoreConsole();
    return 0;
  });
  line.CloseSlave();
  EXPECT_EQ(posix_test::ReadUntilHangup({line.master})[0], "");
  EXPECT_EQ(posix_test::WaitChild(child), 0);
}

TEST(Speaker, DelayWaitsTheTime) {
  const auto start = std::chrono::steady_clock::now();
  Delay(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
