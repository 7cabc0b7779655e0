// Reading QU_COMn and opening the line it names.
#include "platform/posix/line_setting.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gtest/gtest.h"
#include "platform/posix/loopback_test_support.h"

namespace {

// Builds by hand what "fd:N" parses to, so that the OpenLine test does not depend on the parser.
LineSetting DescriptorLine(int fd) {
  LineSetting setting;
  setting.kind = LineKind::Descriptor;
  setting.fd = fd;
  return setting;
}

// The two ends of the port range: the variable's number is the port plus one.
TEST(LineSetting, VariablesNameComOneToFour) {
  EXPECT_EQ(LineVariable(0), "QU_COM1");
  EXPECT_EQ(LineVariable(3), "QU_COM4");
}

// Keywords match in lower case only, so "STDIO" falls through to a device path. 2147483647 is the
// largest number a 32-bit int descriptor can hold and must still parse.
TEST(LineSetting, ParsesEachKindOfLine) {
  const struct {
    const char* value;
    LineKind kind;
    int fd;
    const char* device_path;
  } cases[] = {
      {nullptr, LineKind::Stdio, -1, ""},
      {"", LineKind::Stdio, -1, ""},
      {"stdio", LineKind::Stdio, -1, ""},
      {"fd:0", LineKind::Descriptor, 0, ""},
      {"fd:17", LineKind::Descriptor, 17, ""},
      {"fd:2147483647", LineKind::Descriptor, 2147483647, ""},
      {"/dev/ttyUSB0", LineKind::Device, -1, "/dev/ttyUSB0"},
      {"/dev/pts/3", LineKind::Device, -1, "/dev/pts/3"},
      {"STDIO", LineKind::Device, -1, "STDIO"},
  };
  for (const auto& c : cases) {
    // Building a std::string from a null pointer is undefined, so the unset case gets a name of
    // its own for the failure messages.
    const std::string shown = c.value == nullptr ? "(unset)" : c.value;
    LineSetting setting;
    std::string error;
    ASSERT_TRUE(ParseLineSetting(c.value, setting, error)) << shown << ": " << error;
    EXPECT_EQ(setting.kind, c.kind) << shown;
    EXPECT_EQ(setting.fd, c.fd) << shown;
    EXPECT_EQ(setting.device_path, c.device_path) << shown;
  }
}

// Digits alone are accepted: no sign, space or trailing letter, and not an empty number.
// 2147483648 is one more than a 32-bit int holds and has to be refused, not wrapped to a negative
// descriptor.
TEST(LineSetting, RefusesADescriptorThatIsNoNumber) {
  const struct {
    const char* value;
    const char* error;
  } cases[] = {
      {"fd:abc", "\"fd:abc\": expected a descriptor number after \"fd:\""},
      {"fd:", "\"fd:\": expected a descriptor number after \"fd:\""},
      {"fd:-1", "\"fd:-1\": expected a descriptor number after \"fd:\""},
      {"fd:+3", "\"fd:+3\": expected a descriptor number after \"fd:\""},
      {"fd:3x", "\"fd:3x\": expected a descriptor number after \"fd:\""},
      {"fd: 3", "\"fd: 3\": expected a descriptor number after \"fd:\""},
      {"fd:2147483648", "\"fd:2147483648\": expected a descriptor number after \"fd:\""},
  };
  for (const auto& c : cases) {
    LineSetting setting;
    std::string error;
    EXPECT_FALSE(ParseLineSetting(c.value, setting, error)) << c.value;
    EXPECT_EQ(error, c.error) << c.value;
  }
}

// Port 1 reads QU_COM2. One LineSetting goes through all three reads, so the last one also shows
// that the Descriptor kind left by "fd:5" does not survive into an unset variable's result.
TEST(LineSetting, AnErrorFromTheEnvironmentNamesTheVariable) {
  setenv("QU_COM2", "fd:x", 1);
  LineSetting setting;
  std::string error;
  EXPECT_FALSE(ReadLineSetting(1, setting, error));
  EXPECT_EQ(error, "QU_COM2=\"fd:x\": expected a descriptor number after \"fd:\"");
  setenv("QU_COM2", "fd:5", 1);
  ASSERT_TRUE(ReadLineSetting(1, setting, error));
  EXPECT_EQ(setting.fd, 5);
  // Besides setting up the last case, this leaves the variable unset for the tests that follow in
  // the same process.
  unsetenv("QU_COM2");
  ASSERT_TRUE(ReadLineSetting(1, setting, error));
  EXPECT_EQ(setting.kind, LineKind::Stdio);
}

// A pty's slave side stands for a serial device: it has a path to open and passes the isatty
// check.
TEST(LineSetting, OpensADeviceBlockingAndItsOwn) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  LineSetting setting;
  setting.kind = LineKind::Device;
  setting.device_path = name;
  LineDescriptors line;
  std::string error;
  ASSERT_TRUE(OpenLine(setting, line, error)) << error;
  EXPECT_EQ(line.read_fd, line.write_fd);
  // The path was opened anew; getting the test's own slave descriptor back would mean that nothing
  // was opened.
  EXPECT_NE(line.read_fd, slave);
  EXPECT_TRUE(line.owned);
  // OpenDevice opens with O_NONBLOCK, so a clear flag here shows that SetBlocking has run.
  EXPECT_EQ(fcntl(line.read_fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(line.read_fd, F_GETFD) & FD_CLOEXEC, 0);
  // The line is owned, so closing it falls to whoever called OpenLine, here the test.
  close(line.read_fd);
  close(slave);
  close(master);
}

// OpenLine only checks that these descriptors are open and passes their numbers on. A default
// LineSetting is stdio, so its case needs the test process to have 0 and 1 open.
TEST(LineSetting, UsesInheritedDescriptorsAsTheyAre) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const struct {
    LineSetting setting;
    int read_fd;
    int write_fd;
  } cases[] = {
      {DescriptorLine(pair[0]), pair[0], pair[0]},
      {LineSetting{}, 0, 1},
  };
  for (const auto& c : cases) {
    LineDescriptors line;
    std::string error;
    ASSERT_TRUE(OpenLine(c.setting, line, error)) << c.read_fd << ": " << error;
    EXPECT_EQ(line.read_fd, c.read_fd);
    EXPECT_EQ(line.write_fd, c.write_fd);
    // Not owned: the test closes the socket pair itself below, and 0 and 1 stay open for the rest
    // of the run.
    EXPECT_FALSE(line.owned);
  }
  close(pair[0]);
  close(pair[1]);
}

// The temporary file and /dev/null both open without trouble and are turned away by isatty. The
// missing path fails in open itself, and its reason is strerror's text, which is English as long
// as the process sets no other locale.
TEST(LineSetting, SaysWhyALineCannotBeOpened) {
  char file_path[] = "/tmp/qu_line_XXXXXX";
  // mkstemp fills in the X's, so file_path has to be a writable array and names the real file only
  // after this call.
  const int file = mkstemp(file_path);
  ASSERT_GE(file, 0);
  close(file);
  const struct {
    LineKind kind;
    int fd;
    const char* device_path;
    std::string error;
  } cases[] = {
      {LineKind::Device, -1, "/nonexistent/ttyQU0", "No such file or directory"},
      {LineKind::Device, -1, file_path, "not a terminal"},
      {LineKind::Device, -1, "/dev/null", "not a terminal"},
      {LineKind::Descriptor, 987654, "", "descriptor 987654 is not open"},
  };
  for (const auto& c : cases) {
    LineSetting setting;
    setting.kind = c.kind;
    setting.fd = c.fd;
    setting.device_path = c.device_path;
    LineDescriptors line;
    std::string error;
    EXPECT_FALSE(OpenLine(setting, line, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
  unlink(file_path);
}

// LineNote looks the variable up again and puts its value in without quotes, unlike the messages
// from ParseLineSetting. An unset variable is described by what it means, stdio.
TEST(LineSetting, ANoteNamesTheSettingToFix) {
  setenv("QU_COM2", "/dev/ttyS9", 1);
  EXPECT_EQ(LineNote(1, "No such file or directory"),
            "QU_COM2=/dev/ttyS9: No such file or directory");
  unsetenv("QU_COM2");
  EXPECT_EQ(LineNote(1, "standard input is not open"),
            "QU_COM2 unset (stdio): standard input is not open");
  setenv("QU_COM4", "fd:7", 1);
  EXPECT_EQ(LineNote(3, "descriptor 7 is not open"), "QU_COM4=fd:7: descriptor 7 is not open");
  unsetenv("QU_COM4");
}

}  // namespace

namespace {

// The telnet option is independent of the kind of line. In "/dev/odd,name" the comma belongs to
// the path, since what follows is not the option; the brackets around an IPv6 address are dropped
// from the host; and a session's text may run on past its four letters, as in "nnnns12o31c", and
// is kept whole.
TEST(LineSetting, ReadsTelnetAndConnectBackLines) {
  const struct {
    const char* value;
    LineKind kind;
    int fd;
    const char* device_path;
    const char* host;
    const char* port;
    bool telnet;
    const char* session;
  } cases[] = {
      {"stdio,telnet", LineKind::Stdio, -1, "", "", "", true, ""},
      {"fd:3,telnet", LineKind::Descriptor, 3, "", "", "", true, ""},
      {"fd:3,telnet=yyan", LineKind::Descriptor, 3, "", "", "", true, "yyan"},
      {"fd:3,telnet=nnnns12o31c", LineKind::Descriptor, 3, "", "", "", true, "nnnns12o31c"},
      {"/dev/pts/7,telnet", LineKind::Device, -1, "/dev/pts/7", "", "", true, ""},
      {"/dev/odd,name", LineKind::Device, -1, "/dev/odd,name", "", "", false, ""},
      {"tcp:127.0.0.1:5000", LineKind::Tcp, -1, "", "127.0.0.1", "5000", false, ""},
      {"tcp:localhost:23,telnet", LineKind::Tcp, -1, "", "localhost", "23", true, ""},
      {"tcp:[::1]:2323", LineKind::Tcp, -1, "", "::1", "2323", false, ""},
  };
  for (const auto& c : cases) {
    LineSetting setting;
    std::string error;
    ASSERT_TRUE(ParseLineSetting(c.value, setting, error)) << c.value << ": " << error;
    EXPECT_EQ(setting.kind, c.kind) << c.value;
    EXPECT_EQ(setting.fd, c.fd) << c.value;
    EXPECT_EQ(setting.device_path, c.device_path) << c.value;
    EXPECT_EQ(setting.host, c.host) << c.value;
    EXPECT_EQ(setting.port, c.port) << c.value;
    EXPECT_EQ(setting.telnet, c.telnet) << c.value;
    EXPECT_EQ(setting.telnet_session, c.session) << c.value;
  }
}

// Errors quote the whole value, option included, although the address is split from the part
// before ",telnet". In "tcp::5000" the host is empty; in the last case the option itself is at
// fault, so the parse stops before it looks at "fd:3".
TEST(LineSetting, RefusesABadConnectBackOrSession) {
  const struct {
    const char* value;
    const char* error;
  } cases[] = {
      {"tcp:localhost", "\"tcp:localhost\": expected HOST:PORT after \"tcp:\""},
      {"tcp::5000", "\"tcp::5000\": no host before the port after \"tcp:\""},
      {"tcp:localhost:0,telnet",
       "\"tcp:localhost:0,telnet\": the port must be a number from 1 to 65535 after \"tcp:\""},
      {"fd:3,telnet=yyyx",
       "\"fd:3,telnet=yyyx\": expected four letters n, y or a after \",telnet=\""},
  };
  for (const auto& c : cases) {
    LineSetting setting;
    std::string error;
    EXPECT_FALSE(ParseLineSetting(c.value, setting, error)) << c.value;
    EXPECT_EQ(error, c.error) << c.value;
  }
}

// The sender finds the line the door holds: a connection the door made is a
// descriptor to it, and a telnet session goes on as it stands.
TEST(LineSetting, HandsTheLineOverToAChild) {
  // The descriptor numbers are made up: HandOverSetting only writes them as text and needs none of
  // them open.
  const struct {
    const char* value;
    LineDescriptors line;
    const char* session;
    const char* child;
  } cases[] = {
      {"stdio", {0, 1, false}, "", "stdio"},
      {"stdio,telnet", {0, 1, false}, "yyyy", "stdio,telnet=yyyy"},
      {"fd:3", {3, 3, false}, "", "fd:3"},
      {"fd:3,telnet", {3, 3, false}, "ynnn", "fd:3,telnet=ynnn"},
      {"fd:3,telnet=yyyy", {3, 3, false}, "nnnn", "fd:3,telnet=nnnn"},
      {"/dev/ttyS1", {7, 7, true}, "", "/dev/ttyS1"},
      {"tcp:127.0.0.1:5000", {9, 9, true}, "", "fd:9"},
      {"tcp:127.0.0.1:5000,telnet", {9, 9, true}, "aann", "fd:9,telnet=aann"},
  };
  for (const auto& c : cases) {
    LineSetting setting;
    std::string error;
    ASSERT_TRUE(ParseLineSetting(c.value, setting, error)) << c.value;
    EXPECT_EQ(HandOverSetting(setting, c.line, c.session), c.child) << c.value;
  }
}

// The connection is made to a listener within the test. No accept is called here: the system
// completes a connection to a listening socket while it waits in the backlog.
TEST(LineSetting, AConnectBackLineIsConnectedAndItsOwn) {
  posix_test::LoopbackListener listener;
  ASSERT_FALSE(listener.port.empty());
  LineSetting setting;
  std::string error;
  // The joined string lives until the end of this statement, which is long enough: the setting
  // keeps its own copies of host and port.
  ASSERT_TRUE(ParseLineSetting(("tcp:127.0.0.1:" + listener.port).c_str(), setting, error));
  LineDescriptors line;
  ASSERT_TRUE(OpenLine(setting, line, error)) << error;
  EXPECT_EQ(line.read_fd, line.write_fd);
  EXPECT_TRUE(line.owned);
  close(line.read_fd);
}

}  // namespace
