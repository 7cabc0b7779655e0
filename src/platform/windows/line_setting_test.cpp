/*
 * Runs ParseLineSetting and SettingText over tables of values, without reading the environment or
 * opening a port. The first table covers plain lines, the second lines with a telnet option and
 * the text a child gets for them, and the last the values that must be refused with a reason.
 */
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
  // An unset variable (nullptr), an empty one and "stdio" must come out alike. "COM2" and "com2:"
  // must give the same device path, and COM256 is the highest number accepted.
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
    // The first row's value is null, so the message names it "unset" instead of streaming the
    // pointer.
    ASSERT_TRUE(ParseLineSetting(c.value, setting, error)) << (c.value ? c.value : "unset");
    EXPECT_EQ(setting.kind, c.kind) << c.value;
    EXPECT_EQ(setting.handle, c.handle) << c.value;
    EXPECT_EQ(setting.device_path, c.device_path) << c.value;
  }
}

// As on POSIX: a closing ",telnet" (or ",telnet=" and a session handed on)
// on any line, and a child is handed the line with the session as it stands.
TEST(WindowsLineSetting, TelnetLinesAndWhatAChildIsHanded) {
  struct Case {
    const char* value;
    LineKind kind;
    std::string session;
    std::string handed;  // SettingText with the session "yyyy"
  };
  // "ayny" goes in and "yyyy" comes out, which shows that SettingText writes its argument and not
  // the parsed session. COM3 comes back in its full device form.
  const Case cases[] = {
      {"socket:12,telnet", LineKind::Socket, "", "socket:12,telnet=yyyy"},
      {"socket:12,telnet=ayny", LineKind::Socket, "ayny", "socket:12,telnet=yyyy"},
      {"socket:12,telnet=nnnnrc", LineKind::Socket, "nnnnrc", "socket:12,telnet=yyyy"},
      {"COM3,telnet", LineKind::Device, "", "\\\\.\\COM3,telnet=yyyy"},
      {"stdio,telnet", LineKind::Stdio, "", "stdio,telnet=yyyy"},
      {"handle:40,telnet", LineKind::Handle, "", "handle:40,telnet=yyyy"},
  };
  for (const Case& c : cases) {
    LineSetting setting;
    std::string error;
    ASSERT_TRUE(ParseLineSetting(c.value, setting, error)) << c.value << ": " << error;
    EXPECT_EQ(setting.kind, c.kind) << c.value;
    EXPECT_TRUE(setting.telnet) << c.value;
    EXPECT_EQ(setting.telnet_session, c.session) << c.value;
    EXPECT_EQ(SettingText(setting, "yyyy"), c.handed) << c.value;
  }
  LineSetting plain;
  std::string error;
  ASSERT_TRUE(ParseLineSetting("socket:12", plain, error));
  EXPECT_FALSE(plain.telnet);
  // Without the telnet option the session passed in is left out of the text.
  EXPECT_EQ(SettingText(plain, "yyyy"), "socket:12");
  // Neither a session of unknown letters nor an unknown option may be dropped quietly; both make
  // the whole value invalid.
  EXPECT_FALSE(ParseLineSetting("socket:12,telnet=abcd", plain, error));
  EXPECT_FALSE(ParseLineSetting("socket:12,ssh", plain, error));
}

// Only serial ports are lines: a wrong setting must never write into a file
// or another device.
TEST(WindowsLineSetting, AnythingElseIsRefusedWithAReason) {
  // COM0 and COM257 lie just outside the range 1 to 256, and "COM" is one character short of the
  // least length. The pipe's path loses its "\\.\" start like a port's, but what remains does not
  // begin with COM.
  for (const char* value :
       {"socket:", "socket:-3", "socket:0", "socket:12x", "handle:", "fd:3", "COM", "COM0",
        "COM257", "COMX", "LPT1", "C:\\BBS\\LINE.TXT", "NUL", "\\\\.\\PIPE\\node1"}) {
    LineSetting setting;
    std::string error;
    EXPECT_FALSE(ParseLineSetting(value, setting, error)) << value;
    // The reason must quote the value in full, so that it can be recognised in the note.
    EXPECT_NE(error.find(value), std::string::npos) << error;
  }
}

}  // namespace
