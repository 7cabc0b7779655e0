/*
 * Runs CheckSetup against a simulated DOS drive, simulated serial lines and a simulated program
 * start, and compares the sysop's report word for word. Each test first lays out a node with
 * nothing wrong, then adds or spoils something, so that a FAIL line or a changed exit code can
 * come only from that step. SetupCheckText renders the findings, and the expected strings carry
 * its tags as well as its order, because neighbouring lines are matched as one block. The table
 * tests run many cases in one test body and therefore rebuild the node and the simulated state at
 * the start of every round. COMSPEC and QU_PROTOCOL belong to the whole process, so what a case
 * sets there must be put back.
 */
#include "control/setup_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "control/door_test_support.h"
#include "platform/exec.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"

namespace {

using door_test::StandardConfig;

// Gives the tests a drive, from the base fixture, and a COMSPEC that the simulated host can start.
// The node itself is not laid out by SetUp: a test calls LayOutGoodNode, so that it can do so
// again for each case of a table.
class SetupCheckTest : public door_test::DoorTest {
 protected:
  // Two of the table tests call this again for each case, so it has to stay repeatable within one
  // test.
  void SetUp() override {
    DoorTest::SetUp();
    setenv("COMSPEC", "C:\\BIN\\QU_SHELL.EXE", 1);
  }
  // The environment outlives the fixture; without this, later tests in the same process would
  // inherit the COMSPEC set here.
  void TearDown() override { unsetenv("COMSPEC"); }
  // Makes what StandardConfig points to: C:\BBS as the drop-file directory and C:\ICONS with two
  // icons. DOOR.SYS and the lock file are left out on purpose, since their absence is reported as
  // info and not as a problem. Files already in these directories stay, so a caller that needs a
  // fresh node clears them first.
  void LayOutGoodNode() {
    drive.WriteConfig(StandardConfig);
    drive.MakeDir("BBS");
    drive.Write("ICONS/A.ICN", "a");
    drive.Write("ICONS/B.ICN", "b");
  }
  // The host's path of the configuration, which the report prints after the DOS path. It depends
  // on the drive's root and so cannot be a literal in the expected text.
  std::string Config() const { return drive.Host("slbbs/doors/vyse/QU_VYSE.CFG").string(); }
};

// The only test that compares the whole report, so a new, reworded or reordered finding shows up
// here first. The port lines name both protocols because no line type is known and QU_PROTOCOL is
// unset; with that variable set in the environment they would read otherwise. Info lines do not
// count as problems, hence exit code 0 and "All is well."
TEST_F(SetupCheckTest, AGoodNodeIsAllWell) {
  LayOutGoodNode();
  const SetupCheck check = CheckSetup();
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(SetupCheckText(check),
            "Quorant Vyse 1.0: what a visit on this node needs\n"
            "  OK    configuration: c:\\slbbs\\doors\\vyse\\QU_VYSE.CFG is " +
                Config() +
                ", five DOS lines\n"
                "  OK    drop-file directory (configuration line 4): C:\\BBS\\ is " +
                drive.Host("BBS").string() +
                "\n"
                "  info  DOOR.SYS: not there now; the BBS writes it for each call\n"
                "  info  COM1: the simulated line; updates: YMODEM-G (protocol 6) on a socket, "
                "pipe or pseudo-terminal, else YMODEM (protocol 5)\n"
                "  info  COM2: the simulated line; updates: YMODEM-G (protocol 6) on a socket, "
                "pipe or pseudo-terminal, else YMODEM (protocol 5)\n"
                "  info  COM3: the simulated line; updates: YMODEM-G (protocol 6) on a socket, "
                "pipe or pseudo-terminal, else YMODEM (protocol 5)\n"
                "  info  COM4: the simulated line; updates: YMODEM-G (protocol 6) on a socket, "
                "pipe or pseudo-terminal, else YMODEM (protocol 5)\n"
                "  OK    icon directory (configuration line 5): C:\\ICONS\\ is " +
                drive.Host("ICONS").string() +
                ", 2 icons\n"
                "  info  lock file: C:\\ICONS\\QU_VYSE.LCK is " +
                drive.Host("ICONS/QU_VYSE.LCK").string() +
                ", not there yet: the first update makes it, as writable as the icon directory\n"
                "  OK    COMSPEC=C:\\BIN\\QU_SHELL.EXE\n"
                "  OK    qu_send: the simulated sender\n"
                "  OK    COMSPEC=C:\\BIN\\QU_SHELL.EXE with \"/c qu_send --version\": qu_send "
                "(Quorant Vyse) 1.0\n"
                "  info  QU_LOG: the simulated log\n"
                "  info  QU_CONSOLE: the simulated screen\n"
                "All is well.\n");
}

// An icon that no visit will show is named, with why: a link out of the
// directory, a FIFO, a name that is not 8.3 (shown without its control
// bytes). Nothing else of the directory is, and the check still passes.
TEST_F(SetupCheckTest, NamesTheIconsThatAVisitPassesOver) {
  LayOutGoodNode();
  drive.Write("secret", "root:$6$");
  const std::string icons = drive.Host("ICONS").string();
  // The target is an absolute path outside ICONS, which is what makes this link passed over; a
  // link to a file inside the directory counts as an icon.
  ASSERT_EQ(symlink(drive.Host("secret").c_str(), (icons + "/SHADOW.ICN").c_str()), 0);
  ASSERT_EQ(mkfifo((icons + "/PIPE.ICN").c_str(), 0644), 0);
  drive.Write("ICONS/Long name.icn", "l");
  // Nine characters before the dot, one more than an 8.3 name allows.
  drive.Write("ICONS/ABCDEFGHI.ICN", "9");
  // A name's control bytes would reach the sysop's terminal.
  drive.Write("ICONS/\x1b[2J.icn", "e");
  // Neither this name nor the .ICNX one below matches *.ICN, so neither may be mentioned. The
  // expected block proves it: it runs without a gap from the icon directory's line to the lock
  // file's.
  drive.Write("ICONS/NOTES.TXT", "t");
  drive.Write("ICONS/LONGNAME.ICNX", "x");
  const SetupCheck check = CheckSetup();
  // Entries passed over for these reasons are Verdict::Info, which leaves the exit code at 0.
  EXPECT_EQ(check.exit_code, 0);
  const std::string text = SetupCheckText(check);
  // The entries come in byte order of their names: the escape byte, shown as "?", sorts before
  // "A", and capitals follow in turn. The count stays at 2 because only A.ICN and B.ICN can be
  // shown to a caller.
  EXPECT_NE(text.find("  OK    icon directory (configuration line 5): C:\\ICONS\\ is " + icons +
                      ", 2 icons\n"
                      "  info  C:\\ICONS\\?[2J.icn passed over: it is not an 8.3 name\n"
                      "  info  C:\\ICONS\\ABCDEFGHI.ICN passed over: it is not an 8.3 name\n"
                      "  info  C:\\ICONS\\Long name.icn passed over: it is not an 8.3 name\n"
                      "  info  C:\\ICONS\\PIPE.ICN passed over: it is a FIFO\n"
                      "  info  C:\\ICONS\\SHADOW.ICN passed over: it is a link to " +
                      drive.Host("secret").string() +
                      ", outside the icon directory\n"
                      "  info  lock file: "),
            std::string::npos)
      << text;
}

// A hard link may be any file of the file system, and an icon kept as one
// is never sent: each fails the check, named with what to do, before the
// entries that are only passed over; a subdirectory named like an icon and
// a link to one of the directory's own files stay as they are.
TEST_F(SetupCheckTest, FailsForEveryIconOfMoreNamesThanOne) {
  LayOutGoodNode();
  drive.Write("secret", "root:$6$");
  // A directory's link count grows with its subdirectories on many Unix file systems, so SUB gives
  // OLD.ICN more than one link. It must still not be taken for a hard-linked file.
  drive.MakeDir("ICONS/OLD.ICN/SUB");
  const std::string icons = drive.Host("ICONS").string();
  // Gives the file two names, "secret" and SHADOW.ICN, which is the 2 in the expected message.
  ASSERT_EQ(link(drive.Host("secret").c_str(), (icons + "/SHADOW.ICN").c_str()), 0);
  // The relative target is resolved from ICONS itself, so the link stays inside the directory and
  // counts as an icon.
  ASSERT_EQ(symlink("A.ICN", (icons + "/SAME.ICN").c_str()), 0);
  ASSERT_EQ(mkfifo((icons + "/PIPE.ICN").c_str(), 0644), 0);
  const SetupCheck check = CheckSetup();
  EXPECT_EQ(check.exit_code, 1);
  const std::string text = SetupCheckText(check);
  // The 4 icons are A.ICN, B.ICN, the link SAME.ICN and the directory OLD.ICN, since the search
  // asks for FileAttr::AnyFile. SHADOW.ICN comes before PIPE.ICN against the alphabet because
  // AddPassedOver reports hard links in a first pass and the rest in a second.
  EXPECT_NE(text.find("  OK    icon directory (configuration line 5): C:\\ICONS\\ is " + icons +
                      ", 4 icons\n"
                      "  FAIL  C:\\ICONS\\SHADOW.ICN passed over: it has 2 names; a hard link may "
                      "be a file from elsewhere: make it a copy\n"
                      "  info  C:\\ICONS\\PIPE.ICN passed over: it is a FIFO\n"
                      "  info  lock file: "),
            std::string::npos)
      << text;
  // The FIFO is info, so the hard link alone makes up the count.
  EXPECT_NE(text.find("1 problem (FAIL above)"), std::string::npos) << text;
}

TEST_F(SetupCheckTest, NamesTwentyIconsOfEachKindPassedOverAndCountsTheRest) {
  LayOutGoodNode();
  const std::string icons = drive.Host("ICONS").string();
  // Links T10.ICN to T31.ICN to A.ICN, which then has 1 + 22 = 23 names. A.ICN is itself one of
  // the entries that fail, so 23 are passed over, while B.ICN remains as an icon.
  for (int i = 0; i < 22; ++i) {
    ASSERT_EQ(
        link((icons + "/A.ICN").c_str(), (icons + "/T" + std::to_string(10 + i) + ".ICN").c_str()),
        0);
  }
  const std::string text = SetupCheckText(CheckSetup());
  // A.ICN takes the first of the 20 places and T10 to T28 the other 19, which leaves T29, T30 and
  // T31 as the "3 more".
  EXPECT_NE(text.find("  FAIL  C:\\ICONS\\T28.ICN passed over: it has 23 names; a hard link may "
                      "be a file from elsewhere: make it a copy\n"
                      "  FAIL  and 3 more passed over for their other names (hard links)\n"
                      "  info  lock file: "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("T29.ICN"), std::string::npos) << text;
}

TEST_F(SetupCheckTest, NamesTwentyIconsPassedOverAndCountsTheRest) {
  LayOutGoodNode();
  const std::string icons = drive.Host("ICONS").string();
  // LONGNAME10 to LONGNAME32 have ten characters before the dot, so all 23 are passed over.
  // Starting at 10 keeps the numbers at two digits, and thus the sorted order the same as the
  // numeric one.
  for (int i = 0; i < 23; ++i) drive.Write("ICONS/LONGNAME" + std::to_string(10 + i) + ".ICN", "l");
  const std::string text = SetupCheckText(CheckSetup());
  EXPECT_NE(text.find("  info  C:\\ICONS\\LONGNAME10.ICN passed over: it is not an 8.3 name\n"),
            std::string::npos)
      << text;
  // Here no good icon is among the entries, so the 20 shown are LONGNAME10 to LONGNAME29 and 30 to
  // 32 are only counted.
  EXPECT_NE(text.find("  info  C:\\ICONS\\LONGNAME29.ICN passed over: it is not an 8.3 name\n"
                      "  info  and 3 more passed over\n"
                      "  info  lock file: "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("LONGNAME30.ICN"), std::string::npos) << text;
}

TEST_F(SetupCheckTest, TheDropFileOfTheMomentNamesItsPort) {
  LayOutGoodNode();
  drive.Write("BBS/DOOR.SYS", "COM2:\r\n19200\r\n");
  const std::string text = SetupCheckText(CheckSetup());
  EXPECT_NE(text.find("  info  DOOR.SYS: line 1 is \"COM2:\", port COM2\n"), std::string::npos)
      << text;
  // The remark stands before "; updates:" because CheckSetup appends it before it calls
  // AddTransferProtocol.
  EXPECT_NE(text.find("  info  COM2: the simulated line (the port DOOR.SYS names now); updates:"),
            std::string::npos)
      << text;
}

// COMSPEC is started as a visit starts it and asked for qu_send's version
// line: one that cannot start qu_send fails the check, naming what to set.
TEST_F(SetupCheckTest, AComspecThatCannotStartTheSenderFails) {
  const struct {
    const char* what;
    // The values are, in order, the start error, the exit code, whether time ran out, the output
    // and the error output. CheckComspecStartsSender tests them in that order of weight: a start
    // error hides a timeout, and a timeout hides the exit code. The first case passes with version
    // 0.9 because only the start of the line is compared, and "more" is cut off at the line end.
    ProgramAnswer answer;
    const char* finding;  // after "COMSPEC=C:\BIN\QU_SHELL.EXE with "/c qu_send --version""
  } cases[] = {
      {"qu_send's version line",
       {0, 0, false, "qu_send (Quorant Vyse) 0.9\r\nmore\n", ""},
       "  OK    COMSPEC=C:\\BIN\\QU_SHELL.EXE with \"/c qu_send --version\": qu_send (Quorant "
       "Vyse) 0.9\n"},
      {"/bin/sh",
       {0, 2, false, "", "/bin/sh: 0: cannot open /c: No such file\n"},
       "  FAIL  COMSPEC=C:\\BIN\\QU_SHELL.EXE with \"/c qu_send --version\" gave exit code 2 and "
       "no version line of qu_send (\"/bin/sh: 0: cannot open /c: No such file\"): no icons can "
       "be sent; set COMSPEC to the simulated shell\n"},
      {"another program's answer",
       {0, 0, false, "Microsoft Windows\x1b[2J\n", ""},
       "  FAIL  COMSPEC=C:\\BIN\\QU_SHELL.EXE with \"/c qu_send --version\" gave exit code 0 and "
       "no version line of qu_send (\"Microsoft Windows?[2J\"): no icons can be sent; set "
       "COMSPEC to the simulated shell\n"},
      {"the version line and a failing exit",
       {0, 1, false, "qu_send (Quorant Vyse) 1.0\n", ""},
       "  FAIL  COMSPEC=C:\\BIN\\QU_SHELL.EXE with \"/c qu_send --version\" gave exit code 1: no "
       "icons can be sent; set COMSPEC to the simulated shell\n"},
      {"no answer in time",
       {0, -1, true, "", ""},
       "  FAIL  COMSPEC=C:\\BIN\\QU_SHELL.EXE with \"/c qu_send --version\" gave no answer within "
       "10 seconds: no icons can be sent; set COMSPEC to the simulated shell\n"},
      {"ended by a signal",
       {0, -1, false, "", ""},
       "  FAIL  COMSPEC=C:\\BIN\\QU_SHELL.EXE with \"/c qu_send --version\" ended without an exit "
       "code: no icons can be sent; set COMSPEC to the simulated shell\n"},
      {"a start that fails",
       {8, -1, false, "", ""},
       "  FAIL  COMSPEC=C:\\BIN\\QU_SHELL.EXE with \"/c qu_send --version\" cannot be started (DOS "
       "error 8): no icons can be sent; set COMSPEC to the simulated shell\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    LayOutGoodNode();
    // The handler keeps a reference to an element of the table, so it may be called only while
    // this test's body runs.
    sim::OnAsk([&c](const sim::ProgramRun&) { return c.answer; });
    const SetupCheck check = CheckSetup();
    const std::string text = SetupCheckText(check);
    EXPECT_NE(text.find(c.finding), std::string::npos) << c.what << "\n" << text;
    // The expected exit code is read from the expected line itself: the rest of the node is good,
    // so an OK line means 0 and a FAIL line means 1.
    EXPECT_EQ(check.exit_code, std::string_view(c.finding).starts_with("  OK") ? 0 : 1) << c.what;
    // Asked exactly as a visit starts it.
    EXPECT_LT(sim::IndexOf(sim::Events(), "ask C:\\BIN\\QU_SHELL.EXE|/c qu_send --version"),
              sim::Events().size())
        << c.what;
  }
}

// Each port says what an update on it asks for, and why; a QU_PROTOCOL the
// door does not understand fails.
TEST_F(SetupCheckTest, EachPortSaysWhichProtocolAnUpdateAsksFor) {
  // With Unknown and no setting, the report cannot choose and names both protocols; a setting
  // decides whatever the line is. The zmodem case shows that an unknown setting does not fall back
  // to the line's own choice: a socket alone would get YMODEM-G, but here gets YMODEM, with one
  // separate FAIL line for the setting.
  const struct {
    LineType line;
    const char* setting;  // nullptr: unset
    const char* port_says;
    const char* fails;  // a FAIL line, or nullptr
  } cases[] = {
      {LineType::PseudoTerminal, nullptr,
       "; updates: YMODEM-G (protocol 6), the line is a pseudo-terminal\n", nullptr},
      {LineType::Socket, nullptr, "; updates: YMODEM-G (protocol 6), the line is a socket\n",
       nullptr},
      {LineType::TerminalDevice, nullptr,
       "; updates: YMODEM (protocol 5), the line is a terminal device that is no "
       "pseudo-terminal\n",
       nullptr},
      {LineType::SerialPort, nullptr, "; updates: YMODEM (protocol 5), the line is a serial port\n",
       nullptr},
      {LineType::Unknown, nullptr,
       "; updates: YMODEM-G (protocol 6) on a socket, pipe or pseudo-terminal, else YMODEM "
       "(protocol 5)\n",
       nullptr},
      {LineType::Unknown, "ymodem", "; updates: YMODEM (protocol 5), as QU_PROTOCOL=ymodem says\n",
       nullptr},
      {LineType::PseudoTerminal, "YMODEM",
       "; updates: YMODEM (protocol 5), as QU_PROTOCOL=YMODEM says\n", nullptr},
      {LineType::SerialPort, "ymodem-g",
       "; updates: YMODEM-G (protocol 6), as QU_PROTOCOL=ymodem-g says\n", nullptr},
      {LineType::Socket, "zmodem",
       "; updates: YMODEM (protocol 5), since QU_PROTOCOL=zmodem is no protocol the door knows\n",
       "  FAIL  QU_PROTOCOL=\"zmodem\": expected ymodem or ymodem-g; YMODEM (protocol 5) is "
       "used\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    LayOutGoodNode();
    sim::Line().type = c.line;
    if (c.setting != nullptr) setenv("QU_PROTOCOL", c.setting, 1);
    const SetupCheck check = CheckSetup();
    // Removed at once, since a nullptr setting in a later case relies on the variable being unset.
    // SetupCheckText works from the findings alone and no longer needs it.
    unsetenv("QU_PROTOCOL");
    const std::string text = SetupCheckText(check);
    EXPECT_NE(text.find(std::string("  info  COM3: the simulated line") + c.port_says),
              std::string::npos)
        << text;
    if (c.fails == nullptr) {
      EXPECT_EQ(check.exit_code, 0) << text;
    } else {
      EXPECT_NE(text.find(c.fails), std::string::npos) << text;
      EXPECT_EQ(check.exit_code, 1) << text;
    }
  }
}

// Each broken part is a FAIL line and the check fails; nothing else is said
// to be wrong.
TEST_F(SetupCheckTest, EachProblemIsNamedAndFailsTheCheck) {
  // Each fail string is the full text of the finding, without its tag. Host paths are put into the
  // strings when the table is built, so the drive must keep its root through the whole loop.
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::string fail;
  } cases[] = {
      {"LF line ends",
       [this] {
         drive.WriteConfig("Quorant Vyse configuration\nSysop\nBBS\nC:\\BBS\nC:\\ICONS\n");
       },
       "configuration: configuration line 1 is 53 characters and line 4 is empty: are its lines "
       "ended by LF alone? Write them with CR LF"},
      {"four lines", [this] { drive.WriteConfig("a\r\nb\r\nc\r\nC:\\BBS\r\n"); },
       "configuration: c:\\slbbs\\doors\\vyse\\QU_VYSE.CFG is " + Config() +
           ", which has only 4 lines: line 4 names the drop-file directory and line 5 the icon "
           "directory"},
      {"no configuration",
       [this] { std::filesystem::remove(drive.Host("slbbs/doors/vyse/QU_VYSE.CFG")); },
       "configuration: c:\\slbbs\\doors\\vyse\\QU_VYSE.CFG is " + Config() +
           ": No such file or directory"},
      {"no drop-file directory", [this] { std::filesystem::remove_all(drive.Host("BBS")); },
       "drop-file directory (configuration line 4): C:\\BBS\\: " + drive.root().string() +
           " has no directory BBS"},
      {"no icons",
       [this] {
         // Both icons must go, as one left over would make the directory pass. CheckIconDirectory
         // returns before the lock file's check in this case.
         std::filesystem::remove(drive.Host("ICONS/A.ICN"));
         std::filesystem::remove(drive.Host("ICONS/B.ICN"));
       },
       "icon directory (configuration line 5): C:\\ICONS\\ is " + drive.Host("ICONS").string() +
           ", which holds no icons (*.ICN under 8.3 names): every caller is told all are up to "
           "date"},
      {"a directory for a lock file",
       [this] { std::filesystem::create_directories(drive.Host("ICONS/QU_VYSE.LCK")); },
       "lock file: C:\\ICONS\\QU_VYSE.LCK is " + drive.Host("ICONS/QU_VYSE.LCK").string() +
           ", which is a directory: every accepted update would stop with an input/output error"},
      {"COMSPEC unset", [] { unsetenv("COMSPEC"); }, "COMSPEC is not set: no icons can be sent"},
      {"COMSPEC missing",
       [] { sim::SetProgramMissing("C:\\BIN\\QU_SHELL.EXE", "No such file or directory"); },
       "COMSPEC=C:\\BIN\\QU_SHELL.EXE: No such file or directory: no icons can be sent"},
  };
  for (const auto& c : cases) {
    // Undoes what the case before it spoiled: COMSPEC may be unset, BBS may be gone, and ICONS may
    // hold a directory named QU_VYSE.LCK that would fail every later case. LayOutGoodNode also
    // writes the configuration anew.
    ResetDoorState();
    setenv("COMSPEC", "C:\\BIN\\QU_SHELL.EXE", 1);
    std::filesystem::remove_all(drive.Host("ICONS"));
    std::filesystem::remove_all(drive.Host("BBS"));
    LayOutGoodNode();
    c.spoil();
    const SetupCheck check = CheckSetup();
    EXPECT_EQ(check.exit_code, 1) << c.name;
    int problems = 0;
    for (const Finding& finding : check.findings) {
      if (finding.verdict != Verdict::Problem) continue;
      ++problems;
      // Compares the whole text, so a second, unexpected problem is reported here with its
      // wording, and the count below catches a missing one.
      EXPECT_EQ(finding.text, c.fail) << c.name;
    }
    EXPECT_EQ(problems, 1) << c.name;
    EXPECT_NE(SetupCheckText(check).find("1 problem (FAIL above)"), std::string::npos) << c.name;
  }
}

}  // namespace
