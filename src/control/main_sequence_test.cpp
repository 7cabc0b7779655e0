/*
 * Runs the whole door through RunProgram(RunMainSequence) against a simulated host and a temporary
 * drive, once for each way a run can end: served, refused, stopped early or cut off. A test resets
 * the door's state, lays out files and line behaviour, runs the door, and then reads what it left
 * in the sent bytes, screen, event list, notes and log. The layout has to follow the reset, which
 * puts the simulated line back to its defaults. Files on the drive outlast a reset, so tests that
 * loop over different layouts delete them between rounds.
 */
#include "control/main_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control/door_state_test_support.h"
#include "control/door_test_support.h"
#include "icons/icons.h"
#include "link/serial_link.h"
#include "local/local.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/program.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"
#include "platform/sim/temp_drive.h"
#include "rip/rip_bytes_test_support.h"

namespace {

using door_test::GoodbyeBytes;
using door_test::StandardConfig;
using rip_test::DetectionBytes;
using rip_test::TitleSceneBytes;
using sim::ScreenText;

constexpr std::string_view Copyright = "Copyright (C) 2026 Quorant Vyse project";

// The form feed goes out as a line of its own, hence the CR LF after it. It is sent without the
// local echo, so the local screen shows just the three lines of text.
constexpr std::string_view RejectionBytes =
    "\f\r\n"
    "Non RIP user.  Rejecting!\r\n"
    "Quorant Vyse TERMINATING.\r\n"
    "Copyright (C) 2026 Quorant Vyse project\r\n";

// The tone as the event list records it: a sweep from 500 to 900 in steps of 1, both ends
// included, with the delay before each new pitch. That is 401 pairs and the final "nosound", 803
// events.
std::vector<std::string> AlarmEvents() {
  std::vector<std::string> events;
  for (int hz = 500; hz <= 900; ++hz) {
    events.push_back("delay 1");
    events.push_back("sound " + std::to_string(hz));
  }
  events.push_back("nosound");
  return events;
}

// Adds the "line " prefix under which the event list records a line of local text.
std::vector<std::string> Lines(std::initializer_list<std::string_view> texts) {
  std::vector<std::string> lines;
  for (std::string_view text : texts) lines.push_back("line " + std::string(text));
  return lines;
}

// Joins the parts in the order given, which matters because the event lists are compared whole and
// in order.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The search resumes one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t Occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class MainSequenceTest : public door_test::DoorTest {
 protected:
  void TearDown() override {
    // The starting attribute survives a reset and takes effect through it, so it is put back
    // first. The reset then also frees the icon list that the run left allocated.
    sim::SetStartingAttribute(0x07);
    ResetDoorState();
  }

  // A terminal that identifies itself as soon as the query is complete.
  static void AnswerAsRipTerminal() {
    sim::Line().on_sent = [](std::uint8_t) {
      std::string_view sent = sim::Line().sent;
      // Checked after each byte sent. The length test holds the answer back until the full
      // detection sequence is out, and the next byte sent ends the match, so the terminal answers
      // once.
      if (sent.size() >= DetectionBytes.size() && sent.ends_with("RIP?\x1b[!\r\n")) {
        sim::Receive("RIPSCRIP015410\r\n");
      }
    };
  }
};

TEST_F(MainSequenceTest, MemoryBoundary) {
  const struct {
    std::int32_t free_bytes;
    // 63800 is the size of the icon list: a block of exactly that size is enough, and one byte
    // less is refused.
    bool passes;
  } cases[] = {{63800, true}, {63799, false}, {300000, true}, {0, false}};
  for (const auto& c : cases) {
    // Frees the list held by the round before, so that a null IconList later means this round
    // allocated nothing.
    ResetDoorState();
    sim::SetLargestFreeBlock(c.free_bytes);
    EXPECT_EQ(RunProgram(RunMainSequence), 0) << c.free_bytes;
    const auto lines = sim::TranscriptLines();
    ASSERT_FALSE(lines.empty()) << c.free_bytes;
    // Past the check the run stops at the missing configuration instead.
    EXPECT_EQ(lines.front(), c.passes ? "QU_VYSE.CFG not found."
                                      : "Not enough memory available to set up ICON list.")
        << c.free_bytes;
    EXPECT_EQ(Icons.IconList != nullptr, c.passes) << c.free_bytes;
    if (c.passes) {
      // The run takes one block of exactly the list's size and still holds it at the end: 300000
      // free bytes become 236200.
      EXPECT_EQ(MaxAvail(), c.free_bytes - 63800) << c.free_bytes;
    }
  }
}

TEST_F(MainSequenceTest, MemoryStopShowsFourLinesThenTheTone) {
  LayOutBbs("COM2:");
  sim::SetLargestFreeBlock(63799);
  sim::Events().clear();
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  // The whole list is compared, so a stray note or an opened port would fail here as well. The
  // text comes before the tone, the reverse of the missing-configuration stop.
  EXPECT_EQ(sim::Events(), Concat({{"clear"},
                                   Lines({"Not enough memory available to set up ICON list.",
                                          "Please free more mem before running Quorant Vyse.",
                                          "Quorant Vyse terminating.", Copyright}),
                                   AlarmEvents()}));
  // The memory check comes before the configuration and the link, so the complete layout above is
  // never used.
  EXPECT_EQ(sim::Line().opens, 0);
  EXPECT_EQ(Icons.IconList, nullptr);
}

TEST_F(MainSequenceTest, MissingConfigurationSoundsTheToneThenThreeLines) {
  WriteDropFile("COM2:");
  sim::Events().clear();
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  // The sysop's note names the host path; the screen keeps its three lines.
  const std::string note = "note c:\\slbbs\\doors\\vyse\\QU_VYSE.CFG is " +
                           drive.Host("slbbs/doors/vyse/QU_VYSE.CFG").string() +
                           ": No such file or directory";
  // The note is given before the screen is cleared, and the tone plays out in full before the
  // first line appears.
  EXPECT_EQ(sim::Events(),
            Concat({{note, "clear"},
                    AlarmEvents(),
                    Lines({"QU_VYSE.CFG not found.", "Quorant Vyse TERMINATING!", Copyright})}));
  EXPECT_EQ(sim::Line().opens, 0);
}

// The open test asks for reading and writing, so a file that can only be read fails it just as a
// missing one does.
TEST_F(MainSequenceTest, ReadOnlyConfigurationCountsAsMissing) {
  sim::TempDrive::MakeReadOnly(drive.WriteConfig(StandardConfig));
  WriteDropFile("COM2:");
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  EXPECT_EQ(sim::TranscriptLines(),
            (std::vector<std::string>{"QU_VYSE.CFG not found.", "Quorant Vyse TERMINATING!",
                                      std::string(Copyright)}));
  EXPECT_EQ(sim::Line().opens, 0);
}

TEST_F(MainSequenceTest, StopMessagesUseTheStartingAttribute) {
  sim::SetStartingAttribute(0x8F);
  // The new starting attribute is taken up by this reset; without it the run would still use the
  // old one.
  ResetDoorState();
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  EXPECT_EQ(ScreenText(1, 1, 22), "QU_VYSE.CFG not found.");
  // The top bit, which means blinking in a text attribute, is dropped: 0x8F becomes 0x0F. The far
  // corner, checked next, shows that the clear filled the whole screen with it.
  EXPECT_EQ(ScreenAttr(1, 1), 0x0F);
  EXPECT_EQ(ScreenAttr(80, 25), 0x0F);
  EXPECT_EQ(TextAttribute(), 0x0F);
}

TEST_F(MainSequenceTest, SilentCallerIsRejected) {
  LayOutBbs("COM2:");
  drive.MakeDir("icons");
  EXPECT_EQ(RunProgram(RunMainSequence), 0);

  // Nothing answers the query, so the detection gives up and the refusal follows directly, with no
  // title scene in between.
  EXPECT_EQ(sim::Line().sent, std::string(DetectionBytes) + std::string(RejectionBytes));
  EXPECT_FALSE(Control.RipDetected);
  EXPECT_EQ(sim::Line().opens, 1);
  EXPECT_EQ(sim::Line().closes, 1);
  EXPECT_EQ(sim::Line().open_port, -1);
  // DTR is still up after the close. A modem commonly hangs up when it drops, and the caller is
  // meant to go back to the BBS.
  EXPECT_TRUE(sim::Line().dtr);

  // The refusal shows locally on the screen cleared after the line opened.
  EXPECT_EQ(ScreenText(1, 1, 26), "Non RIP user.  Rejecting! ");
  EXPECT_EQ(ScreenText(1, 2, 26), "Quorant Vyse TERMINATING. ");
  EXPECT_EQ(ScreenText(1, 3, 40), std::string(Copyright) + " ");
  EXPECT_EQ(TheScreen().column, 1);
  EXPECT_EQ(TheScreen().row, 4);
  const auto& events = sim::Events();
  // Each search starts where the one before ended, so the three events must come in this order,
  // and a missing one carries the end iterator through to the check on the last. Ports count from
  // 0 here: COM2 is "open 1".
  const auto open = std::find(events.begin(), events.end(), "open 1");
  const auto clear = std::find(open, events.end(), "clear");
  const auto close = std::find(clear, events.end(), "close 1");
  EXPECT_NE(close, events.end());
  std::vector<std::string> shown;
  // Events that start with "write " are passed over; whatever else happened between the clear and
  // the close must be exactly the three local lines.
  std::copy_if(clear + 1, close, std::back_inserter(shown),
               [](const std::string& event) { return !event.starts_with("write "); });
  EXPECT_EQ(shown, Lines({"Non RIP user.  Rejecting!", "Quorant Vyse TERMINATING.", Copyright}));
  // The alarm ends in "nosound", so a count of zero means that a refusal makes no sound.
  EXPECT_EQ(std::count(events.begin(), events.end(), "nosound"), 0);

  // The list is held but untouched: no icon work for a refused caller.
  ASSERT_NE(Icons.IconList, nullptr);
  EXPECT_EQ(Icons.IconCount, 0);
  // The list was zeroed when it was allocated, so a block that is still all zeros shows that no
  // icon was recorded.
  const auto* bytes = reinterpret_cast<const unsigned char*>(Icons.IconList);
  EXPECT_EQ(std::count(bytes, bytes + IconListBytes, 0), static_cast<long>(IconListBytes));
}

// A caller turned away never reached the closing screen, and never gets the
// reset that follows it.
TEST_F(MainSequenceTest, ARefusedCallerGetsNoResetAfterTheDoor) {
  LayOutBbs("COM2:");
  drive.MakeDir("icons");
  setenv("QU_RESET_AFTER", "1", 1);
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  unsetenv("QU_RESET_AFTER");
  // The reset belongs to SayGoodbye, which the refusal path never calls, so the setting changes
  // nothing here.
  EXPECT_EQ(sim::Line().sent, std::string(DetectionBytes) + std::string(RejectionBytes));
}

TEST_F(MainSequenceTest, DropFileDirectoryIsPassedAsRead) {
  // The three spellings lead to the same DOOR.SYS: with or without the final backslash, and in
  // either case. Control keeps the text as it was written; only the icon directory gains a
  // backslash.
  const struct { const char* line4; } cases[] = {{"C:\\BBS"}, {"C:\\BBS\\"}, {"c:\\bbs"}};
  for (const auto& c : cases) {
    ResetDoorState();
    drive.WriteConfig(std::string("1\r\n2\r\n3\r\n") + c.line4 + "\r\nC:\\ICONS\r\n");
    WriteDropFile("COM3:");
    EXPECT_EQ(RunProgram(RunMainSequence), 0) << c.line4;
    EXPECT_EQ(Control.DropFileDir.Str(), c.line4);
    EXPECT_EQ(Control.IconDir.Str(), "C:\\ICONS\\");
    // Port 3 can only have come from the DOOR.SYS written above, so it proves that the directory
    // was found.
    EXPECT_EQ(Link.PortNumber, 3) << c.line4;
    EXPECT_EQ(sim::Line().opens, 1) << c.line4;
    EXPECT_EQ(sim::Line().sent, std::string(DetectionBytes) + std::string(RejectionBytes))
        << c.line4;
  }
}

TEST_F(MainSequenceTest, LocalRunShowsTheRefusalOnlyLocally) {
  // COM0 stands for a run without a caller: no port is opened and the detection query is not sent,
  // yet the refusal still appears on the local screen.
  LayOutBbs("COM0:");
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  EXPECT_TRUE(Link.LocalMode);
  EXPECT_FALSE(Control.RipDetected);
  EXPECT_EQ(sim::Line().sent, "");
  EXPECT_EQ(sim::Line().opens, 0);
  EXPECT_EQ(sim::Line().closes, 0);
  EXPECT_EQ(sim::TranscriptLines(),
            (std::vector<std::string>{"Non RIP user.  Rejecting!", "Quorant Vyse TERMINATING.",
                                      std::string(Copyright)}));
}

TEST_F(MainSequenceTest, RipCallerIsServedAndThanked) {
  LayOutBbs("COM2:");
  // An empty directory gives the door no icon to ask the caller about, so the simulated terminal
  // needs no answer beyond the detection.
  drive.MakeDir("icons");
  AnswerAsRipTerminal();
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  EXPECT_TRUE(Control.RipDetected);

  const std::string& sent = sim::Line().sent;
  ASSERT_TRUE(sent.starts_with(DetectionBytes));
  // The title scene follows the detection at once, then the text window
  // without a line end.
  const std::string_view after = std::string_view(sent).substr(DetectionBytes.size());
  ASSERT_TRUE(after.starts_with(TitleSceneBytes));
  const std::string_view window = after.substr(TitleSceneBytes.size());
  ASSERT_TRUE(window.starts_with("!|w0000000011"));
  // The window command is 13 characters long. At this point it goes out through SendString,
  // without a line end; the goodbye sends the same command as a full line.
  EXPECT_FALSE(window.substr(13).starts_with("\r\n"));
  // Once when the visit opens and once more in the goodbye.
  EXPECT_EQ(Occurrences(sent, TitleSceneBytes), 2u);

  EXPECT_TRUE(sent.ends_with(GoodbyeBytes));
  EXPECT_EQ(sent.find("Non RIP user."), std::string::npos);

  EXPECT_EQ(sim::Line().closes, 1);
  EXPECT_EQ(sim::Line().open_port, -1);
  EXPECT_TRUE(sim::Line().dtr);
  EXPECT_EQ(ScreenText(5, 8, 29), "Thanks for using Quorant Vyse");
  EXPECT_EQ(ScreenAttr(5, 8), 0x7A);
  EXPECT_EQ(ScreenText(32, 3, 17), "Quorant Vyse v1.0");
  EXPECT_EQ(TextAttribute(), 0x7A);
  EXPECT_EQ(TheScreen().column, 34);
  EXPECT_EQ(TheScreen().row, 8);
}

}  // namespace

namespace {

// The log's last line names how the run ended, whichever way that was.
TEST_F(MainSequenceTest, TheLogsEndLineNamesHowTheRunEnded) {
  // Each layout is a function that runs after the round's reset, because it may switch line flags
  // or install the terminal's answer, and a reset would undo those.
  const struct {
    const char* name;
    std::function<void()> lay_out;
    const char* end;
  } cases[] = {
      {"served",
       [this] {
         LayOutBbs("COM2:");
         drive.MakeDir("icons");
         AnswerAsRipTerminal();
       },
       "end: finished; exit code 0"},
      {"not a RIP terminal", [this] { LayOutBbs("COM2:"); },
       "end: refused non-RIP caller; exit code 0"},
      {"hung up before the detection",
       [this] {
         LayOutBbs("COM2:");
         // The next case needs a live carrier again and gets it from the reset at the top of the
         // loop.
         sim::Line().carrier = false;
       },
       "end: carrier lost; exit code 0"},
      {"silent at the first file query",
       [this] {
         LayOutBbs("COM2:");
         // One icon file is enough to make the door query the caller. This terminal answers the
         // detection and nothing after it, so the idle limit ends the run, and the log names that
         // although the visit had already noted "finished" at its start.
         drive.Write("icons/A.ICN", "a");
         AnswerAsRipTerminal();
       },
       "end: idle hang-up; exit code 0"},
      {"no configuration", [] {}, "end: fatal stop: QU_VYSE.CFG not found.; exit code 0"},
      {"no drop file", [this] { drive.WriteConfig(StandardConfig); },
       "end: fatal stop: DOOR.SYS file not found; exit code 0"},
      {"port 5", [this] { LayOutBbs("COM5:"); },
       "end: fatal stop: Unrecoverable communications error. -4 Bad port. Expect 0 to 3. buffer; "
       "exit code 0"},
      {"device missing",
       [this] {
         LayOutBbs("COM2:");
         sim::Line().can_open = false;
       },
       "end: fatal stop: Unrecoverable communications error. -14 Bad or missing UART. "
       "sioreset; exit code 0"},
      {"no memory", [] { sim::SetLargestFreeBlock(0); },
       "end: fatal stop: Not enough memory available to set up ICON list.; exit code 0"},
  };
  for (const auto& c : cases) {
    ResetDoorState();
    // Files of the round before would change this one: a leftover DOOR.SYS would hide the "no drop
    // file" stop. Removing a path that does not exist is not an error, so the first round passes
    // through here too.
    std::filesystem::remove_all(drive.Host("bbs"));
    std::filesystem::remove_all(drive.Host("icons"));
    std::filesystem::remove(drive.Host("slbbs/doors/vyse/QU_VYSE.CFG"));
    c.lay_out();
    // The return value can be ignored because the expected end line includes the exit code.
    RunProgram(RunMainSequence);
    const std::vector<std::string>& log = sim::LogEntries();
    ASSERT_FALSE(log.empty()) << c.name;
    // The start line is written before the memory check, so it is there even for runs that stop at
    // their first step.
    EXPECT_EQ(log.front(),
              "start: Quorant Vyse 1.0; configuration c:\\slbbs\\doors\\vyse\\QU_VYSE.CFG is " +
                  drive.Host("slbbs/doors/vyse/QU_VYSE.CFG").string() +
                  "; ports COM1=sim COM2=sim COM3=sim COM4=sim")
        << c.name;
    EXPECT_EQ(log.back(), c.end) << c.name;
  }
}

TEST_F(MainSequenceTest, TheLogNamesTheDropFileAndThePort) {
  LayOutBbs("COM3:");
  RunProgram(RunMainSequence);
  const std::vector<std::string>& log = sim::LogEntries();
  ASSERT_GE(log.size(), 2u);
  // The entry comes straight after the start line. The port logged is 3 for COM3, counted from 1,
  // unlike the numbers in the event list.
  EXPECT_EQ(log[1], "drop file C:\\BBS\\DOOR.SYS is " + drive.Host("bbs/DOOR.SYS").string());
  EXPECT_EQ(sim::LogPort(), 3);
}

// What the sysop is told beside the door's fixed messages, which stay.
TEST_F(MainSequenceTest, HostNotesSayWhatToFix) {
  const std::string config = drive.Host("slbbs/doors/vyse/QU_VYSE.CFG").string();
  const struct {
    const char* name;
    std::function<void()> lay_out;
    std::vector<std::string> notes;
    const char* first_line;
  } cases[] = {
      {"LF line ends",
       [this] {
         drive.WriteConfig("Quorant Vyse configuration\nSysop\nBBS\nC:\\BBS\nC:\\ICONS\n");
         WriteDropFile("COM2:");
       },
       {"configuration line 1 is 53 characters and line 4 is empty: are its lines ended by LF "
        "alone? Write them with CR LF",
        // Line 4 read empty: DOOR.SYS is looked for in the root.
        "\\DOOR.SYS is " + drive.Host("DOOR.SYS").string() + ": No such file or directory"},
       "DOOR.SYS file not found"},
      {"read-only configuration",
       [this] { sim::TempDrive::MakeReadOnly(drive.WriteConfig(StandardConfig)); },
       {"c:\\slbbs\\doors\\vyse\\QU_VYSE.CFG is " + config +
        ", which exists but is read-only: its owner's write bit is clear (the door opens "
        "it for reading and writing)"},
       "QU_VYSE.CFG not found."},
      {"no drop file",
       [this] { drive.WriteConfig(StandardConfig); },
       {"C:\\BBS\\DOOR.SYS: " + drive.root().string() + " has no directory BBS"},
       "DOOR.SYS file not found"},
      {"no icon directory",
       [this] {
         // The layout makes no icon directory. The terminal has to answer as RIPscrip, since a
         // refused caller never gets as far as the icons.
         LayOutBbs("COM2:");
         AnswerAsRipTerminal();
       },
       {"icon directory " + drive.Host("ICONS").string() +
        " does not exist (configuration line 5: C:\\ICONS\\)"},
       nullptr},
  };
  for (const auto& c : cases) {
    ResetDoorState();
    std::filesystem::remove_all(drive.Host("bbs"));
    // This also works on the read-only file: on a POSIX host, deleting needs write permission on
    // the directory, not on the file.
    std::filesystem::remove(drive.Host("slbbs/doors/vyse/QU_VYSE.CFG"));
    c.lay_out();
    RunProgram(RunMainSequence);
    // The list must match exactly, so a superfluous note fails as surely as a missing one.
    EXPECT_EQ(sim::Notes(), c.notes) << c.name;
    // Null marks the visit that gets past the configuration and the drop file, for which no stop
    // message is expected.
    if (c.first_line != nullptr) {
      ASSERT_FALSE(sim::TranscriptLines().empty()) << c.name;
      EXPECT_EQ(sim::TranscriptLines().front(), c.first_line) << c.name;
    }
  }
}

}  // namespace
