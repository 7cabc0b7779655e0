/*
 * Checks how a line is classed, from an open descriptor and from a device path. Each test builds
 * real objects, then runs a table of them against the expected types, compared as words through
 * Name. The two routes differ on /dev/null: the descriptor route also asks isatty and answers
 * Unknown, while the path route sees a character device and answers TerminalDevice.
 */
#include "platform/posix/line_type.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/posix/pty_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// Words rather than enum values, so that a failed EXPECT_STREQ prints both types readably.
const char* Name(LineType type) {
  switch (type) {
    case LineType::Socket:
      return "socket";
    case LineType::Pipe:
      return "pipe";
    case LineType::PseudoTerminal:
      return "pseudo-terminal";
    case LineType::TerminalDevice:
      return "terminal device";
    case LineType::SerialPort:
      return "serial port";
    case LineType::Unknown:
      return "unknown";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

TEST(LineTypeOf, TellsWhatTheOpenDescriptorIs) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  int fifo[2];
  ASSERT_EQ(pipe2(fifo, O_CLOEXEC), 0);
  posix_test::Pty pty;
  ASSERT_GE(pty.slave, 0);
  TempDir dir;
  const std::string file_path = dir.path() + "/file";
  posix_test::WriteFile(file_path, "x");
  const int file = open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
  // Made and closed after every other descriptor here is open: a later open could be given the
  // freed number, and the case would then test a live descriptor instead of fstat's failure.
  int closed[2];
  ASSERT_EQ(pipe2(closed, O_CLOEXEC), 0);
  close(closed[0]);
  close(closed[1]);
  const struct {
    const char* what;
    int fd;
    LineType type;
  } cases[] = {
      {"a socket", sockets[0], LineType::Socket},
      {"a pipe's read end", fifo[0], LineType::Pipe},
      {"a pipe's write end", fifo[1], LineType::Pipe},
      {"a pseudo-terminal's slave", pty.slave, LineType::PseudoTerminal},
      {"a pseudo-terminal's master", pty.master, LineType::PseudoTerminal},
      {"a regular file", file, LineType::Unknown},
      {"a device that is no terminal", null_device, LineType::Unknown},
      {"a closed descriptor", closed[0], LineType::Unknown},
  };
  for (const auto& c : cases) EXPECT_STREQ(Name(LineTypeOf(c.fd)), Name(c.type)) << c.what;
  // The pair in `closed` is left out, being closed already.
  for (int fd : {sockets[0], sockets[1], fifo[0], fifo[1], file, null_device}) close(fd);
}

// Without opening anything, as the setup check asks.
TEST(LineTypeOfDevicePath, APseudoTerminalByItsNameOrALinkToIt) {
  posix_test::Pty pty;
  ASSERT_FALSE(pty.slave_name.empty());
  TempDir dir;
  // The link's own path lies outside /dev/pts/, so this case passes only because realpath resolves
  // it before the prefix is compared.
  std::filesystem::create_symlink(pty.slave_name, dir.path() + "/modem");
  posix_test::WriteFile(dir.path() + "/file", "x");
  const struct {
    std::string path;
    LineType type;
  } cases[] = {
      {pty.slave_name, LineType::PseudoTerminal},
      {dir.path() + "/modem", LineType::PseudoTerminal},
      {"/dev/ptmx", LineType::PseudoTerminal},
      // Any other character device may be a serial port.
      {"/dev/null", LineType::TerminalDevice},
      {dir.path() + "/file", LineType::Unknown},
      {dir.path(), LineType::Unknown},
      {dir.path() + "/missing", LineType::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(Name(LineTypeOfDevicePath(c.path)), Name(c.type)) << c.path;
  }
}

}  // namespace
