#include "platform/speaker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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

// One short alarm, as a sweep of a single tone.
void ShortAlarm() {
  Sound(800);
  NoSound();
}

// The caller's pty on standard input, output and error, QU_COMn unset: no
// bell reaches it, whether the alarm comes before or after the line is
// enabled, or in a run that never enables it.
TEST(Speaker, NoBellOnTheCallersLine) {
  struct Case {
    const char* name;
    bool alarm_before;
    bool line_enabled;
  };
  const Case cases[] = {
      {"alarm after the line", false, true},
      {"alarm before the line", true, true},
      {"alarm in a run without a line", true, false},
  };
  for (const Case& c : cases) {
    Pty line;
    const pid_t child = posix_test::StartChild([&] {
      dup2(line.slave, 0);
      dup2(line.slave, 1);
      dup2(line.slave, 2);
      for (const char* name :
           {"QU_COM1", "QU_COM2", "QU_COM3", "QU_COM4", "QU_CONSOLE", "QU_LOG"}) {
        unsetenv(name);
      }
      StartConsoleHost();
      StartConsole();
      if (c.alarm_before) ShortAlarm();
      if (c.line_enabled) ConsoleNoteLineEnabled(0, 1);
      if (!c.alarm_before) SoundAlarm();
      HostRestoreConsole();
      return 0;
    });
    line.CloseSlave();
    EXPECT_EQ(posix_test::ReadUntilHangup({line.master})[0], "") << c.name;
    EXPECT_EQ(posix_test::WaitChild(child), 0) << c.name;
  }
}

// Alarms that came while the console did not know the sysop's terminal
// yet ring one bell there once it is known.
TEST(Speaker, AlarmBeforeTheTerminalIsKnownRingsOnceItIs) {
  struct Case {
    const char* name;
    bool line_enabled;  // else the run ends without one, standard input /dev/null
  };
  const Case cases[] = {
      {"line on another terminal", true},
      {"no line, standard input /dev/null", false},
  };
  for (const Case& c : cases) {
    Pty sysop;
    Pty line;
    const pid_t child = posix_test::StartChild([&] {
      dup2(sysop.slave, 0);
      dup2(sysop.slave, 1);
      dup2(sysop.slave, 2);
      if (!c.line_enabled) dup2(open("/dev/null", O_RDONLY), 0);
      for (const char* name :
           {"QU_COM1", "QU_COM2", "QU_COM3", "QU_COM4", "QU_CONSOLE", "QU_LOG"}) {
        unsetenv(name);
      }
      StartConsoleHost();
      StartConsole();
      ShortAlarm();
      ShortAlarm();
      if (c.line_enabled) ConsoleNoteLineEnabled(line.slave, line.slave);
      HostRestoreConsole();
      return 0;
    });
    sysop.CloseSlave();
    line.CloseSlave();
    const std::vector<std::string> seen = posix_test::ReadUntilHangup({sysop.master, line.master});
    EXPECT_EQ(posix_test::WaitChild(child), 0) << c.name;
    EXPECT_EQ(std::count(seen[0].begin(), seen[0].end(), '\a'), 1) << c.name;
    EXPECT_NE(seen[0].find("\x1b[2J"), std::string::npos) << c.name;
    EXPECT_EQ(seen[1], "") << c.name;
  }
}

TEST(Speaker, DelayWaitsTheTime) {
  const auto start = std::chrono::steady_clock::now();
  Delay(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
