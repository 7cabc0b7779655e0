// Reading QU_COMn and opening the line it names.
#include "platform/posix/line_setting.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gtest/gtest.h"

namespace {

TEST(LineSetting, VariablesNameComOneToFour) {
  EXPECT_EQ(LineVariable(0), "QU_COM1");
  EXPECT_EQ(LineVariable(3), "QU_COM4");
}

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
    const std::string shown = c.value == nullptr ? "(unset)" : c.value;
    LineSetting setting;
    std::string error;
    ASSERT_TRUE(ParseLineSetting(c.value, setting, error)) << shown << ": " << error;
    EXPECT_EQ(setting.kind, c.kind) << shown;
    EXPECT_EQ(setting.fd, c.fd) << shown;
    EXPECT_EQ(setting.device_path, c.device_path) << shown;
  }
}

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

TEST(LineSetting, AnErrorFromTheEnvironmentNamesTheVariable) {
  setenv("QU_COM2", "fd:x", 1);
  LineSetting setting;
  std::string error;
  EXPECT_FALSE(ReadLineSetting(1, setting, error));
  EXPECT_EQ(error, "QU_COM2=\"fd:x\": expected a descriptor number after \"fd:\"");
  setenv("QU_COM2", "fd:5", 1);
  ASSERT_TRUE(ReadLineSetting(1, setting, error));
  EXPECT_EQ(setting.fd, 5);
  unsetenv("QU_COM2");
  ASSERT_TRUE(ReadLineSetting(1, setting, error));
  EXPECT_EQ(setting.kind, LineKind::Stdio);
}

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
  EXPECT_NE(line.read_fd, slave);
  EXPECT_TRUE(line.owned);
  EXPECT_EQ(fcntl(line.read_fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(line.read_fd, F_GETFD) & FD_CLOEXEC, 0);
  close(line.read_fd);
  close(slave);
  close(master);
}

TEST(LineSetting, UsesInheritedDescriptorsAsTheyAre) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const struct {
    LineSetting setting;
    int read_fd;
    int write_fd;
  } cases[] = {
      {{LineKind::Descriptor, pair[0], ""}, pair[0], pair[0]},
      {{LineKind::Stdio, -1, ""}, 0, 1},
  };
  for (const auto& c : cases) {
    LineDescriptors line;
    std::string error;
    ASSERT_TRUE(OpenLine(c.setting, line, error)) << c.read_fd << ": " << error;
    EXPECT_EQ(line.read_fd, c.read_fd);
    EXPECT_EQ(line.write_fd, c.write_fd);
    EXPECT_FALSE(line.owned);
  }
  close(pair[0]);
  close(pair[1]);
}

TEST(LineSetting, SaysWhyALineCannotBeOpened) {
  char file_path[] = "/tmp/qu_line_XXXXXX";
  const int file = mkstemp(file_path);
  ASSERT_GE(file, 0);
  close(file);
  const struct {
    LineKind kind;
    int fd;
    const char* device_path;
    std::string error;
  } cases[] = {
      {LineKind::Device, -1, "/nonexistent/ttyQU0",
       "cannot open /nonexistent/ttyQU0: No such file or directory"},
      {LineKind::Device, -1, file_path, std::string(file_path) + " is not a terminal"},
      {LineKind::Device, -1, "/dev/null", "/dev/null is not a terminal"},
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

}  // namespace
