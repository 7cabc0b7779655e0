/*
 * Checks how a directory and the first line of DOOR.SYS become a port number and a local-mode
 * flag, and how the run stops when the file can't be used. The path and port-digit tests are plain
 * tables of inputs. The fixture's tests write a real file to a temporary C: drive, run the reader
 * through an exit-code wrapper, then look at the global Link and at the screen transcript and
 * event list of the simulated host. Those outlive a single read, so they are reset before each
 * test.
 */
#include "link/drop_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "control/door_state_test_support.h"
#include "link/serial_link.h"
#include "platform/program.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"
#include "platform/sim/temp_drive.h"

namespace {

using sim::IndexOf;

// Drive C: is a fresh temporary directory for each test.
class DropFileRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // Link is a global, so values left by an earlier test would otherwise show through. Only the
    // empty BBS directory is made; a test that writes no DOOR.SYS is a missing-file test.
    ResetDoorState();
    drive_.MakeDir("BBS");
  }

  // Runs ReadDropFile; the exit code when it ended the run, else -1.
  int Read(const ShortString& dir) {
    return sim::ExitCodeOf([&] { ReadDropFile(dir); });
  }

  sim::TempDrive drive_;
};

const std::vector<std::string> MissingFileLines = {
    "DOOR.SYS file not found", "Program TERMINATING!", "Copyright (C) 2026 Quorant Vyse project"};

// The backslash is added unless the directory already ends in one. A bare "C:" therefore becomes
// the root, "C:\DOOR.SYS", and so does an empty directory, without a drive.
TEST(DropFilePath, OneBackslashBeforeTheName) {
  const struct {
    const char* dir;
    const char* path;
  } cases[] = {
      {"C:\\BBS", "C:\\BBS\\DOOR.SYS"},
      {"C:\\BBS\\", "C:\\BBS\\DOOR.SYS"},
      {"", "\\DOOR.SYS"},
      {"C:\\", "C:\\DOOR.SYS"},
      {"C:", "C:\\DOOR.SYS"},
      {"d:\\slbbs\\node1", "d:\\slbbs\\node1\\DOOR.SYS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DropFilePath(c.dir), c.path) << "directory \"" << c.dir << "\"";
  }
}

TEST(DropFilePath, StaysWithin255Characters) {
  // 250 letters and the backslash make 251 characters, which leaves room for four of the name's
  // eight: "DOOR".
  const std::string dir(250, 'A');
  EXPECT_EQ(DropFilePath(dir).Str(), dir + "\\DOOR");
}

// The first three characters aren't compared with "COM" and nothing after the fourth is looked at,
// so "xyz3 and more" gives 3 and "COM10:" gives 1.
TEST(DropFilePort, FourthCharacterAlone) {
  const struct {
    const char* line;
    int port;
  } cases[] = {
      {"COM1:", 1},  {"COM2:", 2},  {"COM3:", 3},  {"COM4:", 4}, {"COM5:", 5},         {"COM6:", 6},
      {"COM7:", 7},  {"COM8:", 8},  {"COM9:", 9},  {"COM0:", 0}, {"COMX:", 0},         {"COM :", 0},
      {"COM-1:", 0}, {"COM+2:", 0}, {"COM10:", 1}, {"COM2", 2},  {"xyz3 and more", 3}, {"COM", 0},
      {"CO", 0},     {"", 0},       {"com2:", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortFromLine(c.line), c.port) << "line \"" << c.line << "\"";
  }
}

TEST_F(DropFileRead, PortAndLocalModeFromTheFirstLine) {
  const struct {
    std::string content;
    int port;
    bool local;
  } cases[] = {
      {"COM2:\r\n19200\r\n", 2, false},
      {"COM1:\r\n", 1, false},
      {"COM0:\r\n", 0, true},
      {"COMX:\r\n", 0, true},
      {"COM :\r\n", 0, true},
      {"COM10:\r\n", 1, false},
      {"COM5:\r\n", 5, false},
      {"COM6:\r\n", 6, false},
      {"COM7:\r\n", 7, false},
      {"COM8:\r\n", 8, false},
      {"COM9:\r\n", 9, false},
      {"COM3:", 3, false},       // a single line without its end
      {"COM4:\rN\r", 4, false},  // lone CRs end lines too
      {"COM", 0, true},          // no fourth character
      {"", 0, true},             // nothing at all
      {"\x1A"
       "COM2:\r\n",
       0, true},  // Ctrl-Z ends the file before line 1
  };
  for (const auto& c : cases) {
    drive_.Write("BBS/DOOR.SYS", c.content);
    Link = {};
    // Both fields start with values that no case expects, so a match proves that ReadDropFile
    // wrote them.
    Link.PortNumber = -7;
    Link.LocalMode = !c.local;
    EXPECT_EQ(Read("C:\\BBS"), -1) << "content \"" << c.content << "\"";
    EXPECT_EQ(Link.PortNumber, c.port) << "content \"" << c.content << "\"";
    EXPECT_EQ(Link.LocalMode, c.local) << "content \"" << c.content << "\"";
  }
  EXPECT_TRUE(sim::TranscriptLines().empty());
}

TEST_F(DropFileRead, FullFileAndLinesPastTheThirtyFifth) {
  std::string full = "COM2:\r\n";
  for (int line = 2; line <= 35; ++line) full += "line " + std::to_string(line) + "\r\n";
  drive_.Write("BBS/DOOR.SYS", full);
  EXPECT_EQ(Read("C:\\BBS\\"), -1);
  EXPECT_EQ(Link.PortNumber, 2);

  std::string longer = full;
  for (int line = 36; line <= 500; ++line) longer += "COM9:" + std::string(300, 'x') + "\r\n";
  drive_.Write("BBS/DOOR.SYS", longer);
  Link = {};
  EXPECT_EQ(Read("C:\\BBS\\"), -1);
  EXPECT_EQ(Link.PortNumber, 2);
  EXPECT_FALSE(Link.LocalMode);
}

TEST_F(DropFileRead, EmptyDirectoryMeansTheRoot) {
  drive_.Write("DOOR.SYS", "COM3:\r\n");
  EXPECT_EQ(Read(""), -1);
  EXPECT_EQ(Link.PortNumber, 3);
}

TEST_F(DropFileRead, MissingFileStopsAfterTheToneAndAClear) {
  EXPECT_EQ(Read("C:\\BBS"), 0);
  EXPECT_EQ(sim::TranscriptLines(), MissingFileLines);
  const auto& events = sim::Events();
  const std::size_t sound = IndexOf(events, "sound ");
  const std::size_t clear = IndexOf(events, "clear");
  const std::size_t first_line = IndexOf(events, "line ");
  // IndexOf gives the list's size when nothing matches. Once the clear is known to be present, the
  // comparisons with its position also prove that the tone was sounded and ended.
  ASSERT_LT(clear, events.size());
  EXPECT_LT(sound, clear);
  EXPECT_LT(clear, first_line);
  EXPECT_LT(IndexOf(events, "nosound"), clear);
  EXPECT_EQ(IndexOf(events, "open "), events.size());
  EXPECT_TRUE(sim::Line().sent.empty());
}

TEST_F(DropFileRead, MissingDirectoryOrWrongFolderIsMissing) {
  drive_.Write("DOOR.SYS", "COM2:\r\n");  // in the root, but the BBS names C:\BBS
  EXPECT_EQ(Read("C:\\BBS"), 0);
  EXPECT_EQ(sim::TranscriptLines(), MissingFileLines);
  // Empties the transcript as well, so the second stop is compared with its own lines alone.
  ResetDoorState();
  EXPECT_EQ(Read("C:\\NOWHERE"), 0);
  EXPECT_EQ(sim::TranscriptLines(), MissingFileLines);
}

TEST_F(DropFileRead, ReadOnlyFileCountsAsMissing) {
  drive_.Write("BBS/DOOR.SYS", "COM2:\r\n");
  ASSERT_EQ(chmod(drive_.Host("BBS/DOOR.SYS").c_str(), 0444), 0);
  EXPECT_EQ(Read("C:\\BBS"), 0);
  EXPECT_EQ(sim::TranscriptLines(), MissingFileLines);
  EXPECT_EQ(Link.PortNumber, 0);
}

}  // namespace
