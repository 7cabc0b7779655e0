#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/console.h"
#include "platform/posix/pty_test_support.h"
#include "platform/program.h"
#include "platform/serial_port.h"

namespace {

using posix_test::Pty;

// A run waiting for keys, as the door waits for its caller.
void WaitForever() {
  for (;;) WaitForKey(1000);
}

// A run waiting on its line.
void ReadLineForever() {
  for (;;) SioGetByte(0, 18);
}

// A termination signal in the middle of a run ends it with 128 + the
// signal's number and leaves the sysop's terminal as it was found: SIGTERM
// and SIGINT at the run's next wait, through its own ending; SIGQUIT at once.
TEST(HostStart, TerminationSignalRestoresTheConsoleTerminal) {
  for (int signal_number : {SIGTERM, SIGINT, SIGQUIT}) {
    Pty sysop;
    termios before{};
    ASSERT_EQ(tcgetattr(sysop.slave, &before), 0);
    posix_test::Handshake handshake;
    const pid_t child = posix_test::StartChild([&] {
      setenv("QU_CONSOLE", sysop.slave_name.c_str(), 1);
      unsetenv("QU_LOG");
      StartHost();
      ClearScreen();
      WriteText("running");
      // A signal may cut the pause short: it is recorded all the same.
      handshake.Pause();
      return RunProgram(WaitForever);
    });
    posix_test::MasterReader screen(sysop.master);
    ASSERT_TRUE(handshake.WaitPaused());
    termios during{};
    ASSERT_EQ(tcgetattr(sysop.slave, &during), 0);
    EXPECT_EQ(during.c_lflag & ECHO, 0u);
    handshake.Resume();
    kill(child, signal_number);
    EXPECT_EQ(posix_test::WaitChild(child), 128 + signal_number) << signal_number;
    termios after{};
    ASSERT_EQ(tcgetattr(sysop.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << signal_number;
    const std::string drawn = screen.Take();
    EXPECT_NE(drawn.find("running"), std::string::npos);
    EXPECT_NE(drawn.rfind("\x1b[?25h"), std::string::npos);
    EXPECT_GT(drawn.rfind("\x1b[0m"), drawn.find("running")) << signal_number;
  }
}

// QU_CONSOLE naming the caller's line: the keyboard's settings were saved
// before the line's, and go back after them.
TEST(HostStart, TerminationSignalLeavesAConsoleThatIsTheLineAsItWasFound) {
  Pty line;
  termios before{};
  ASSERT_EQ(tcgetattr(line.slave, &before), 0);
  posix_test::Handshake handshake;
  const pid_t child = posix_test::StartChild([&] {
    setenv("QU_CONSOLE", line.slave_name.c_str(), 1);
    setenv("QU_COM1", line.slave_name.c_str(), 1);
    unsetenv("QU_LOG");
    StartHost();
    std::uint8_t buffer[128];
    if (SioRxBuf(0, buffer, 4) != 0 || SioReset(0, KeepPortSettings) != 0) return 3;
    handshake.Pause();
    return RunProgram(ReadLineForever);
  });
  posix_test::MasterReader caller(line.master);
  ASSERT_TRUE(handshake.WaitPaused());
  handshake.Resume();
  kill(child, SIGTERM);
  EXPECT_EQ(posix_test::WaitChild(child), 128 + SIGTERM);
  termios after{};
  ASSERT_EQ(tcgetattr(line.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

}  // namespace
