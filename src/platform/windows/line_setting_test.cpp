#include "platform/windows/line_setting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowsLineSetting, ValuesNameTheirLines) {
  struct Case {
    const char* value;
    LineKind kind;
    std::uintptr_t handle;
    std::string device_path;
  };
  const Case cases[] = {
      {nullptr, LineKind::Stdio, 0, ""},
      {"", LineKind::Stdio, 0, ""},
      {"stdio", LineKind::Stdio, 0, ""},
      {"socket:1234", LineKind::Socket, 1234, ""},
      {"handle:88", LineKind::Handle, 88, ""},
      {"COM2", LineKind::Device, 0, "\\\\.\\COM2"},
      {"com2:", LineKind::Device, 0, "\\\\.\\COM2"},
      {"\\\\.\\COM12", LineKind::Device, 0, "\\\\.\\COM12"},
      {"COM256", LineKind::Device, 0, "\\\\.\\COM256"},
  };
  for (const Case& c : cases) {
    LineSetting setting;
    std::string error;
    ASSERT_TRUE(ParseLineSetting(c.value, setting, error)) << (c.value ? c.value : "unset");
    EXPECT_EQ(setting.kind, c.kind) << c.value;
    EXPECT_EQ(setting.handle, c.handle) << c.value;
    EXPECT_EQ(setting.device_path, c.device_path) << c.value;
  }
}

// Only serial ports are lines: a wrong setting must never write into a file
// or another device.
TEST(WindowsLineSetting, AnythingElseIsRefusedWithAReason) {
  for (const char* value :
       {"socket:", "socket:-3", "socket:0", "socket:12x", "handle:", "fd:3", "COM", "COM0",
        "COM257", "COMX", "LPT1", "C:\\BBS\\LINE.TXT", "NUL", "\\\\.\\PIPE\\node1"}) {
    LineSetting setting;
    std::string error;
    EXPECT_FALSE(ParseLineSetting(value, setting, error)) << value;
    EXPECT_NE(error.find(value), std::string::npos) << error;
  }
}

}  // namespace
