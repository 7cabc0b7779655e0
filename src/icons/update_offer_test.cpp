/*
 * Checks the icon-update offer, from the small functions that read the answer, choose the protocol
 * and word the log line up to whole runs of OfferUpdate on a simulated host. The pure functions
 * are tested through tables of inputs and expected text. The fixture sets up three icons, two of
 * them out of date, a port, a local screen and a terminal that answers the offer. A run is then
 * judged by the bytes sent, the recorded events, the log and the screen. The list file is gone
 * when a run ends, so its content is read by a handler given to sim::OnRun, which acts in the
 * sender's place. Held locks, signals and line faults have to be arranged after SetUp and before
 * OfferUpdate.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "control/door_state_test_support.h"
#include "icons/icons.h"
#include "icons/icons_test_support.h"
#include "link/link_test_support.h"
#include "local/local.h"
#include "local/local_console.h"
#include "platform/program.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"
#include "platform/sim/temp_drive.h"

namespace {

using icons_test::OfferLines;
using icons_test::TransferLines;
using sim::ScreenText;

// AcceptsUpdate skips line feeds and nothing else, so a space or a CR in front of the u is itself
// the first character and refuses the update. "\n\n" runs out of characters while skipping and is
// refused before anything is indexed. "\x95" lies outside 'a' to 'z', so it is not shifted to
// upper case and does not equal 'U'.
TEST(OfferAnswer, FirstCharacterAfterLineFeedsIsU) {
  struct Case {
    std::string answer;
    bool accepts;
  } cases[] = {
      {"u", true},     {"U", true},     {"Update", true}, {"uxyz", true}, {"\nu", true},
      {"\n\nU", true}, {"s", false},    {"S", false},     {"x", false},   {"", false},
      {"\n", false},   {"\ns", false},  {" u", false},    {"\ru", false}, {"su", false},
      {"\x95", false}, {"\n\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcceptsUpdate(c.answer), c.accepts) << "answer \"" << c.answer << "\"";
  }
}

// The directory and the file name are simply joined, so the icon directory has to end in its
// backslash. The port number is written in decimal, and the @ stands directly before the list's
// path.
TEST(OfferSenderTail, PortAndListFile) {
  EXPECT_EQ(ListFilePath("C:\\ICONS\\"), "C:\\ICONS\\QU_VYSE.LST");
  EXPECT_EQ(SenderTail(2, "C:\\ICONS\\QU_VYSE.LST"), "/c qu_send 2 @C:\\ICONS\\QU_VYSE.LST");
  EXPECT_EQ(SenderTail(1, "D:\\X\\QU_VYSE.LST"), "/c qu_send 1 @D:\\X\\QU_VYSE.LST");
  EXPECT_EQ(SenderTail(4, "\\QU_VYSE.LST"), "/c qu_send 4 @\\QU_VYSE.LST");
}

// --- The block-transfer request's protocol ---------------------------------------

// What the host found the line to be decides, whatever its setting says.
TEST(OfferProtocol, OneChoiceByTheKindOfLine) {
  // The numbers are spelled out rather than taken from the door's constants, since they go out to
  // the terminal as part of the request: changing a constant must fail here.
  const struct {
    LineType line;
    const char* what;
    std::uint16_t protocol;
  } cases[] = {
      {LineType::Socket, "socket", 6},
      {LineType::Pipe, "pipe", 6},
      {LineType::PseudoTerminal, "pseudo-terminal", 6},
      {LineType::TerminalDevice, "other terminal device", 5},
      {LineType::SerialPort, "serial port", 5},
      {LineType::Unknown, "unknown", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(LineProtocol(c.line), c.protocol) << c.what;
}

// With an empty setting the line decides; otherwise the setting wins, even where it is not
// understood and falls back to 5. Case is ignored in the comparison, but the reason quotes the
// setting as it was typed. "ymodem " has seven characters against six and so matches nothing,
// which is why its reason shows two spaces before "is". The bare number "6" is not accepted as a
// name either.
TEST(OfferProtocol, TheSettingOverTheLine) {
  const struct {
    const char* setting;
    LineType line;
    std::uint16_t protocol;
    const char* why;
    const char* note;
  } cases[] = {
      {"", LineType::Socket, 6, "the line is a socket", ""},
      {"", LineType::Pipe, 6, "the line is a pipe", ""},
      {"", LineType::PseudoTerminal, 6, "the line is a pseudo-terminal", ""},
      {"", LineType::TerminalDevice, 5, "the line is a terminal device that is no pseudo-terminal",
       ""},
      {"", LineType::SerialPort, 5, "the line is a serial port", ""},
      {"", LineType::Unknown, 5, "the line is of a kind the host cannot tell", ""},
      {"ymodem", LineType::PseudoTerminal, 5, "as QU_PROTOCOL=ymodem says", ""},
      {"YModem", LineType::Socket, 5, "as QU_PROTOCOL=YModem says", ""},
      {"ymodem-g", LineType::SerialPort, 6, "as QU_PROTOCOL=ymodem-g says", ""},
      {"YMODEM-G", LineType::Unknown, 6, "as QU_PROTOCOL=YMODEM-G says", ""},
      {"zmodem", LineType::Socket, 5, "since QU_PROTOCOL=zmodem is no protocol the door knows",
       "QU_PROTOCOL=\"zmodem\": expected ymodem or ymodem-g; YMODEM (protocol 5) is used"},
      {"ymodem ", LineType::Socket, 5, "since QU_PROTOCOL=ymodem  is no protocol the door knows",
       "QU_PROTOCOL=\"ymodem \": expected ymodem or ymodem-g; YMODEM (protocol 5) is used"},
      {"6", LineType::Socket, 5, "since QU_PROTOCOL=6 is no protocol the door knows",
       "QU_PROTOCOL=\"6\": expected ymodem or ymodem-g; YMODEM (protocol 5) is used"},
  };
  for (const auto& c : cases) {
    const ProtocolChoice choice = ChooseProtocol(c.setting, c.line);
    EXPECT_EQ(choice.protocol, c.protocol) << "\"" << c.setting << "\", " << c.why;
    EXPECT_EQ(choice.why, c.why) << "\"" << c.setting << "\"";
    EXPECT_EQ(choice.note, c.note) << "\"" << c.setting << "\"";
  }
}

// The log's one line on a transfer: the exit code, the icons the records
// show sent whole, and the icon that failed.
TEST(OfferTransferLine, SaysWhatTheRecordsShow) {
  // The ending is chosen in a fixed order: a start error first, then a signal, then a negative
  // exit code, then the code itself. Icons are mentioned only if the sender reported reading the
  // list or sending one whole. The rest of a streamed batch is mentioned only if icons were left
  // after the failed one: 1 whole of 4 gives 1 + 1 < 4, while 1 whole of 2 gives 2 < 2 and no such
  // words.
  const struct {
    const char* what;
    // Upper limit for the icons counted as sent: two whole records with one icon listed still read
    // "1 of 1 icon".
    int listed;
    std::uint16_t protocol;
    int start_error;
    // -1 stands for no exit code. It shows in the line only when there is neither a start error
    // nor a signal to name instead.
    int exit_code;
    int ended_by;
    bool list_read;
    std::vector<std::string> whole;
    // The icon being sent when the sender ended. It is named as failed only if the run went badly
    // or fewer icons than listed arrived whole.
    const char* under_way;
    const char* line;
  } cases[] = {
      {"all sent",
       3,
       6,
       0,
       0,
       0,
       true,
       {"A.ICN", "B.ICN", "C.ICN"},
       "",
       "transfer: COMSPEC exit code 0; 3 of 3 icons sent whole"},
      {"one icon",
       1,
       5,
       0,
       0,
       0,
       true,
       {"A.ICN"},
       "",
       "transfer: COMSPEC exit code 0; 1 of 1 icon sent whole"},
      {"a streamed batch failing in the middle",
       4,
       6,
       0,
       1,
       0,
       true,
       {"A.ICN"},
       "B.ICN",
       "transfer: COMSPEC exit code 1; 1 of 4 icons sent whole; B.ICN failed, and the rest of the "
       "streamed batch was not sent"},
      {"a streamed batch failing at its last icon",
       2,
       6,
       0,
       1,
       0,
       true,
       {"A.ICN"},
       "B.ICN",
       "transfer: COMSPEC exit code 1; 1 of 2 icons sent whole; B.ICN failed"},
      {"acknowledged blocks failing in the middle",
       4,
       5,
       0,
       1,
       0,
       true,
       {"A.ICN"},
       "B.ICN",
       "transfer: COMSPEC exit code 1; 1 of 4 icons sent whole; B.ICN failed"},
      {"the first icon of a streamed batch",
       3,
       6,
       0,
       1,
       0,
       true,
       {},
       "A.ICN",
       "transfer: COMSPEC exit code 1; no icon reached the caller; A.ICN failed, and the rest of "
       "the streamed batch was not sent"},
      {"the terminal never started",
       3,
       6,
       0,
       1,
       0,
       true,
       {},
       "",
       "transfer: COMSPEC exit code 1; no icon reached the caller"},
      {"COMSPEC=/bin/sh: no records, a failing exit",
       3,
       6,
       0,
       2,
       0,
       false,
       {},
       "",
       "transfer: COMSPEC exit code 2"},
      {"a sender without records that exits well",
       3,
       6,
       0,
       0,
       0,
       false,
       {},
       "",
       "transfer: COMSPEC exit code 0"},
      {"a sender that exits well and sent no icon whole",
       2,
       5,
       0,
       0,
       0,
       true,
       {},
       "",
       "transfer: COMSPEC exit code 0; no icon reached the caller"},
      {"ended by a signal",
       2,
       6,
       0,
       -1,
       9,
       true,
       {"A.ICN"},
       "B.ICN",
       "transfer: COMSPEC ended by signal 9; 1 of 2 icons sent whole; B.ICN failed"},
      {"ended without an exit code",
       2,
       5,
       0,
       -1,
       0,
       false,
       {},
       "",
       "transfer: COMSPEC did not end by itself"},
      {"could not be started",
       2,
       5,
       2,
       -1,
       0,
       false,
       {},
       "",
       "transfer: COMSPEC could not be started (DOS error 2)"},
      {"more whole records than icons listed",
       1,
       6,
       0,
       0,
       0,
       true,
       {"A.ICN", "B.ICN"},
       "",
       "transfer: COMSPEC exit code 0; 1 of 1 icon sent whole"},
  };
  for (const auto& c : cases) {
    // Built afresh for each row, so that no field carries over from the row before.
    TransferAsked asked;
    asked.listed = c.listed;
    asked.protocol = c.protocol;
    asked.start_error = c.start_error;
    ProgramWatch watch;
    watch.exit_code = c.exit_code;
    watch.ended_by = c.ended_by;
    watch.report.list_read = c.list_read;
    watch.report.whole = c.whole;
    watch.report.under_way = c.under_way;
    EXPECT_EQ(TransferOutcomeText(asked, watch), c.line) << c.what;
  }
}

// Holds what a run of OfferUpdate needs. Several tests call SetUp again inside a loop to start a
// case afresh without leaving the test, so it has to work more than once on the same object.
class OfferUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the icons are added: Add appends at Icons.IconCount, and a count left
    // from an earlier SetUp would list ARROW.ICN and CLOCK.ICN twice, making the "2 of 2" lines of
    // the later tests wrong.
    ResetDoorState();
    drive_.MakeDir("ICONS");
    Control.IconDir = "C:\\ICONS\\";
    // The door reads the records straight from this vector's storage, so the vector must not be
    // resized while a test runs. It is built at its full IconCapacity for that reason.
    Icons.IconList = list_.data();
    Add("ARROW.ICN", 0);
    // The current icon stands between two old ones, so a list that stopped at it, or that took it
    // in, would differ from the expected two lines.
    Add("BUTTON.ICN", 1);
    Add("CLOCK.ICN", 0);
    OpenSimPort(2);
    ShowLocalScreen();
    terminal_.Attach();
    // The run checks COMSPEC before it asks for a transfer; without this setting each accepted
    // offer would end at the note that no icons can be sent.
    setenv("COMSPEC", "C:\\BIN\\QU_SHELL.EXE", 1);
  }
  // The environment belongs to the whole process and outlives the fixture, so both variables are
  // removed even when a test leaves early.
  void TearDown() override {
    unsetenv("COMSPEC");
    unsetenv("QU_PROTOCOL");
  }
  // Appends one record and raises the door's count. The name has to fit NameText, and the list
  // must have room left; neither is checked here. A current value of 0 marks the icon as out of
  // date.
  void Add(std::string_view name, std::uint8_t current) {
    IconRecord& icon = list_[Icons.IconCount++];
    // The name is stored by its length, so no terminating null is copied.
    icon.NameLength = static_cast<std::uint8_t>(name.size());
    std::memcpy(icon.NameText, name.data(), name.size());
    icon.Current = current;
  }
  // Records the list file as it stands while the sender runs.
  void WatchSender() {
    // The handler runs inside the door's Exec call, after the list is written and before it is
    // erased. Its 0 lets the run count as started; an exit code other than 0 is set apart from it,
    // with sim::ExitWith.
    sim::OnRun([this](const sim::ProgramRun&) {
      list_seen_ = drive_.Read("ICONS/QU_VYSE.LST");
      return 0;
    });
  }
  sim::TempDrive drive_;
  std::vector<IconRecord> list_ = std::vector<IconRecord>(IconCapacity);
  // Its answer accepts the offer unless a test sets offer_answer.
  icons_test::Terminal terminal_;
  // Stays empty if the sender's handler did not run, so comparing it with the expected list also
  // shows that the sender was started.
  std::string list_seen_;
};

TEST_F(OfferUpdateTest, AcceptedUpdateListsOutOfDateIconsAndRunsTheSender) {
  WatchSender();
  OfferUpdate();
  // The door flushes the link before it starts the sender, so the whole exchange is already in
  // sent and nothing has to be flushed first.
  EXPECT_EQ(sim::Line().sent, OfferLines + TransferLines);
  ASSERT_EQ(sim::Runs().size(), 1u);
  EXPECT_EQ(sim::Runs()[0].program, "C:\\BIN\\QU_SHELL.EXE");
  EXPECT_EQ(sim::Runs()[0].tail, "/c qu_send 2 @C:\\ICONS\\QU_VYSE.LST");
  EXPECT_EQ(list_seen_, "C:\\ICONS\\ARROW.ICN\r\nC:\\ICONS\\CLOCK.ICN\r\n");
  // This sender never says that it has read the list, so the file was erased after Exec returned.
  EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST"));
  // The sender has the local screen to itself: cleared, in PlainAttr.
  EXPECT_EQ(TextAttribute(), PlainAttr);
  // Rows 8 and 20 held the status line and the prompt of the offer; both must be blank by now.
  EXPECT_EQ(ScreenText(1, 8, 80), std::string(80, ' '));
  EXPECT_EQ(ScreenText(1, 20, 80), std::string(80, ' '));
  EXPECT_EQ(ScreenAttr(20, 20), PlainAttr);
}

// The request, ended by its CR alone, asks for what the line is fit for,
// and the log says what and why.
TEST_F(OfferUpdateTest, TheRequestAsksForTheLinesProtocolAndTheLogSaysWhy) {
  // The request's first two digits are the protocol and the next two the file type, 4. Each string
  // is split after \x1b because a hex escape takes in all the hex digits that follow it, and would
  // swallow the 0 and the 6 of "06".
  const struct {
    LineType line;
    // Unset and empty have to act alike: both leave the choice to the line, as the first two rows
    // show.
    const char* setting;  // nullptr: unset
    const char* request;
    const char* logged;
  } cases[] = {
      {LineType::PseudoTerminal, nullptr,
       "!|9\x1b"
       "06040000<>\r",
       "block-transfer request: YMODEM-G (protocol 6), the line is a pseudo-terminal"},
      {LineType::Socket, "",
       "!|9\x1b"
       "06040000<>\r",
       "block-transfer request: YMODEM-G (protocol 6), the line is a socket"},
      {LineType::Pipe, nullptr,
       "!|9\x1b"
       "06040000<>\r",
       "block-transfer request: YMODEM-G (protocol 6), the line is a pipe"},
      {LineType::TerminalDevice, nullptr,
       "!|9\x1b"
       "05040000<>\r",
       "block-transfer request: YMODEM (protocol 5), the line is a terminal device that is no "
       "pseudo-terminal"},
      {LineType::SerialPort, nullptr,
       "!|9\x1b"
       "05040000<>\r",
       "block-transfer request: YMODEM (protocol 5), the line is a serial port"},
      {LineType::Socket, "ymodem",
       "!|9\x1b"
       "05040000<>\r",
       "block-transfer request: YMODEM (protocol 5), as QU_PROTOCOL=ymodem says"},
      {LineType::SerialPort, "Ymodem-G",
       "!|9\x1b"
       "06040000<>\r",
       "block-transfer request: YMODEM-G (protocol 6), as QU_PROTOCOL=Ymodem-G says"},
      {LineType::Socket, "kermit",
       "!|9\x1b"
       "05040000<>\r",
       "block-transfer request: YMODEM (protocol 5), since QU_PROTOCOL=kermit is no protocol the "
       "door knows"},
  };
  for (const auto& c : cases) {
    SetUp();
    // Set after SetUp has opened the port, and before OfferUpdate, which asks for the line's type
    // when it makes the request.
    sim::Line().type = c.line;
    if (c.setting == nullptr) {
      unsetenv("QU_PROTOCOL");
    } else {
      setenv("QU_PROTOCOL", c.setting, 1);
    }
    OfferUpdate();
    // The request is spelled out for each row, as its protocol varies; "!|*" is the window reset
    // that goes out once the caller accepts.
    EXPECT_EQ(sim::Line().sent, OfferLines + "!|*\r\n" + c.request) << c.logged;
    const std::vector<std::string>& log = sim::LogEntries();
    EXPECT_NE(std::find(log.begin(), log.end(), c.logged), log.end()) << c.logged;
    const std::vector<std::string> notes = sim::Notes();
    // The row with the unknown name is the one whose reason holds these words; "no
    // pseudo-terminal" does not match them. Every other row must leave the sysop without a note.
    if (std::string_view(c.logged).find("no protocol") != std::string_view::npos) {
      EXPECT_EQ(notes, std::vector<std::string>{"QU_PROTOCOL=\"kermit\": expected ymodem or "
                                                "ymodem-g; YMODEM (protocol 5) is used"});
    } else {
      EXPECT_TRUE(notes.empty()) << c.logged;
    }
    EXPECT_EQ(sim::Runs().size(), 1u) << c.logged;
    unsetenv("QU_PROTOCOL");
  }
}

TEST_F(OfferUpdateTest, AnswersThatAccept) {
  for (const char* answer : {"U", "Update", "\nu"}) {
    // The fixture is not set up again between answers, so the runs are cleared by hand for the
    // count of one to belong to this answer. Each pass also needs the one before to have given up
    // its turn.
    sim::Runs().clear();
    terminal_.offer_answer = answer;
    OfferUpdate();
    EXPECT_EQ(sim::Runs().size(), 1u) << "answer \"" << answer << "\"";
  }
}

TEST_F(OfferUpdateTest, SkippedUpdateLeavesThePromptAndNoFile) {
  for (const char* answer : {"s", "S", "x", "", "\ns"}) {
    // What was sent and the local screen are put back by hand, since both checks below compare the
    // whole of what one pass left.
    sim::Line().sent.clear();
    ShowLocalScreen();
    terminal_.offer_answer = answer;
    OfferUpdate();
    EXPECT_EQ(FlushedSent(), OfferLines) << "answer \"" << answer << "\"";
    EXPECT_TRUE(sim::Runs().empty()) << "answer \"" << answer << "\"";
    EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST"));
    // The status text has 31 characters and is padded with 16 blanks, so 47 columns are compared.
    EXPECT_EQ(ScreenText(5, 8, 31 + 16), "Your ICON's need updating......" + std::string(16, ' '));
    EXPECT_EQ(ScreenText(20, 20, 39), "(U)pdate now              (S)kip update");
    EXPECT_EQ(ScreenAttr(20, 20), FramedAttr);
    // The prompt ends its line.
    EXPECT_EQ(TheScreen().column, 1);
    // The prompt stands on row 20, so ending its line leaves the cursor at the start of row 21.
    EXPECT_EQ(TheScreen().row, 21);
  }
}

TEST_F(OfferUpdateTest, LeftoverListFileIsRewritten) {
  // The leftover is over 500 bytes long and the new list 40, so a create that did not empty or
  // replace the old file would leave old text behind the two names.
  drive_.Write("ICONS/QU_VYSE.LST", std::string(500, 'x') + "\r\nC:\\OLD\\GONE.ICN\r\n");
  WatchSender();
  OfferUpdate();
  EXPECT_EQ(list_seen_, "C:\\ICONS\\ARROW.ICN\r\nC:\\ICONS\\CLOCK.ICN\r\n");
  EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST"));
}

TEST_F(OfferUpdateTest, PortNumberAsTheDropFileGaveIt) {
  // Replaces port 2 from SetUp, and the terminal is attached again to answer on the newly opened
  // port.
  OpenSimPort(1);
  terminal_.Attach();
  OfferUpdate();
  ASSERT_EQ(sim::Runs().size(), 1u);
  EXPECT_EQ(sim::Runs()[0].tail, "/c qu_send 1 @C:\\ICONS\\QU_VYSE.LST");
}

// A terminal asked for a transfer that never comes sits in its receive: with
// no program to start, the caller's screen is reset and nothing more asked
// for, and the sysop is told why.
TEST_F(OfferUpdateTest, WithoutASenderToStartNoTransferIsAskedFor) {
  const struct {
    const char* comspec;  // nullptr: unset
    const char* missing_why;
    const char* note;
  } cases[] = {
      {nullptr, "", "COMSPEC is not set: no icons can be sent"},
      {"", "", "COMSPEC is not set: no icons can be sent"},
      {"C:\\BIN\\QU_SHELL.EXE", "No such file or directory",
       "COMSPEC=C:\\BIN\\QU_SHELL.EXE: No such file or directory: no icons can be sent"},
  };
  for (const auto& c : cases) {
    sim::Line().sent.clear();
    // The notes start afresh with the events: the check below expects this case's note alone on
    // each pass.
    sim::Events().clear();
    if (c.comspec == nullptr) {
      unsetenv("COMSPEC");
    } else {
      setenv("COMSPEC", c.comspec, 1);
    }
    // The two rows without a program have no reason to give either, so the null comspec is never
    // passed on here.
    if (*c.missing_why != '\0') sim::SetProgramMissing(c.comspec, c.missing_why);
    OfferUpdate();
    // The window reset is sent before COMSPEC is looked at, so it stands here without a request
    // after it.
    EXPECT_EQ(sim::Line().sent, OfferLines + "!|*\r\n") << c.note;
    EXPECT_TRUE(sim::Runs().empty()) << c.note;
    EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST")) << c.note;
    EXPECT_EQ(sim::Notes(), std::vector<std::string>{c.note});
    // The caller's screen was reset and the sysop's cleared, as before a run.
    EXPECT_EQ(TextAttribute(), PlainAttr);
  }
}

TEST_F(OfferUpdateTest, SkipAndAcceptAreTheRunsOutcome) {
  terminal_.offer_answer = "s";
  // A skipped offer is a normal end: OfferUpdate notes the outcome and returns, and the closing
  // log entry takes its word from that note.
  EXPECT_EQ(RunProgram([] { OfferUpdate(); }), 0);
  EXPECT_EQ(sim::LogEntries().back(), "end: skipped; exit code 0");
}

// An error from Exec ends nothing: it goes into the log's transfer line, the list is erased as
// after any other sender, and OfferUpdate returns normally.
TEST_F(OfferUpdateTest, SenderThatCannotStartIsNotReported) {
  sim::OnRun([](const sim::ProgramRun&) { return 2; });
  OfferUpdate();
  EXPECT_EQ(sim::Runs().size(), 1u);
  EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST"));
}

TEST_F(OfferUpdateTest, ListFileGoneBeforeTheDeleteIsAFatalError) {
  sim::OnRun([this](const sim::ProgramRun&) {
    // The door's erase after the sender then finds no file and fails with DOS error 2, file not
    // found, which becomes the run's exit code. The door has by then marked the list as no longer
    // its own, so it does not try to remove it a second time while ending.
    std::filesystem::remove(drive_.Host("ICONS/QU_VYSE.LST"));
    return 0;
  });
  try {
    OfferUpdate();
    FAIL() << "the delete of a missing list file went unreported";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 2);
  }
  // The node's turn ends with the run.
  EXPECT_LT(sim::IndexOf(sim::Events(), "run "), sim::IndexOf(sim::Events(), "unlock "));
}

TEST_F(OfferUpdateTest, ListFileThatCannotBeCreatedIsAFatalError) {
  // Both the lock and the list now lie in a directory that does not exist, and both come before
  // the request. Error 3 is DOS's path not found.
  Control.IconDir = "C:\\NOWHERE\\";
  try {
    OfferUpdate();
    FAIL() << "the list file's create went unreported";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 3);
  }
  EXPECT_TRUE(sim::Runs().empty());
  // The block-transfer request never went out.
  EXPECT_EQ(FlushedSent(), OfferLines + "!|*\r\n");
}

// A line that stalls ends the run where it stalls: before the sysop is
// shown the offer, or, after the caller's "u", before the node takes its
// turn and writes a list file.
TEST_F(OfferUpdateTest, ALineThatStallsEndsTheRunBeforeTheNextStep) {
  const struct {
    const char* when;
    // How much the line takes before it stalls. With 0 the flush after the buttons fails; with the
    // exact length of the offer that flush succeeds, and the one after the window reset fails.
    std::int64_t bytes_taken;
    // The lines the sysop gets to see first: they are written between the two flushes, so the
    // first row has none.
    std::vector<std::string> shown_first;
  } cases[] = {
      {"at the offer", 0, {}},
      {"after the answer",
       static_cast<std::int64_t>(OfferLines.size()),
       {"Your ICON's need updating......" + std::string(16, ' '),
        "(U)pdate now              (S)kip update"}},
  };
  for (const auto& c : cases) {
    SetUp();
    sim::Line().cts_bytes = c.bytes_taken;
    EXPECT_EQ(sim::ExitCodeOf([] { OfferUpdate(); }), 0) << c.when;
    EXPECT_EQ(sim::Line().sent, OfferLines.substr(0, c.bytes_taken)) << c.when;
    std::vector<std::string> expected = c.shown_first;
    for (const char* line : {"Unrecoverable communications error.", "Program terminating."}) {
      expected.push_back(line);
    }
    const std::vector<std::string> lines = sim::TranscriptLines();
    // The comparison below takes as many lines as expected from the front, so there must be at
    // least that many.
    ASSERT_GE(lines.size(), expected.size()) << c.when;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected)
        << c.when;
    EXPECT_EQ(lines.back(), "send string") << c.when;
    // IndexOf gives the number of events when nothing matches, so equality means that the lock was
    // never taken.
    EXPECT_EQ(sim::IndexOf(sim::Events(), "lock "), sim::Events().size()) << c.when;
    EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST")) << c.when;
    EXPECT_TRUE(sim::Runs().empty()) << c.when;
  }
}

// --- Nodes that share the icon directory -------------------------------------------

constexpr char LockPath[] = "C:\\ICONS\\QU_VYSE.LCK";
// The largest 64-bit value. HoldLock takes a point in time and not a duration, and the simulated
// clock does not get there during a test.
constexpr std::uint64_t Forever = ~std::uint64_t{0};
// The reason, drawn as a status text on the cleared screen, in the look the
// catalogue gave the status texts.
constexpr char GiveUpLines[] =
    "!|c0A\r\n"
    "!|S0107\r\n"
    "!|Y01000400\r\n"
    "!|B0C1IHC2P\r\n"
    "!|@2F1HNode busy, ICON's next visit.\r\n";

// Compares whole lines: a text that is only part of a line does not count.
bool Holds(const std::vector<std::string>& lines, std::string_view text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The list file is the node's only from its creation to its deletion.
TEST_F(OfferUpdateTest, ListFileLivesUnderTheNodesTurn) {
  sim::OnRun([this](const sim::ProgramRun&) {
    list_seen_ = drive_.Read("ICONS/QU_VYSE.LST");
    return 0;
  });
  OfferUpdate();
  const auto& events = sim::Events();
  const std::size_t lock = sim::IndexOf(events, std::string("lock ") + LockPath);
  const std::size_t run = sim::IndexOf(events, "run ");
  const std::size_t unlock = sim::IndexOf(events, std::string("unlock ") + LockPath);
  // An event that is missing has the index events.size(). With this bound on the unlock, the two
  // orders below also prove that the lock and the run took place.
  ASSERT_LT(unlock, events.size());
  EXPECT_LT(lock, run);
  EXPECT_LT(run, unlock);
  EXPECT_EQ(list_seen_, "C:\\ICONS\\ARROW.ICN\r\nC:\\ICONS\\CLOCK.ICN\r\n");
  EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST"));
  // Nothing more for the caller than without other nodes.
  EXPECT_EQ(FlushedSent(), OfferLines + TransferLines);
}

TEST_F(OfferUpdateTest, WaitsForAnotherNodesTurnToEndAndSaysSo) {
  const std::uint64_t start_ms = sim::ClockMs();
  sim::HoldLock(LockPath, start_ms + 30000);
  WatchSender();
  OfferUpdate();
  ASSERT_EQ(sim::Runs().size(), 1u);
  EXPECT_EQ(list_seen_, "C:\\ICONS\\ARROW.ICN\r\nC:\\ICONS\\CLOCK.ICN\r\n");
  EXPECT_GE(sim::ClockMs(), start_ms + 30000);
  // The door looks again every 500 ms, so the turn should come at about 30.5 seconds at the
  // latest; the bound leaves some room above that.
  EXPECT_LT(sim::ClockMs(), start_ms + 32000) << "the door looked again too seldom";
  EXPECT_TRUE(Holds(sim::TranscriptLines(),
                    "Another node is sending ICON's from C:\\ICONS\\; waiting for it."));
  // The wait is told to the sysop alone; the caller's side gets the same bytes as without it.
  EXPECT_EQ(FlushedSent(), OfferLines + TransferLines);
  EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST"));
}

// After 120 seconds the node sends nothing: no list file, no block-transfer
// request, no sender; the sysop and the caller are told why.
TEST_F(OfferUpdateTest, GivesUpAfterTwoMinutesWithoutItsTurn) {
  const std::uint64_t start_ms = sim::ClockMs();
  sim::HoldLock(LockPath, Forever);
  OfferUpdate();
  EXPECT_TRUE(sim::Runs().empty());
  EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST"));
  // Two minutes of waiting, and a few seconds for the caller to read why.
  EXPECT_GE(sim::ClockMs(), start_ms + 120000 + 4000);
  // The 2 seconds of slack cover the half-second steps of the wait. A longer run would mean that
  // the waited time is not added up rightly.
  EXPECT_LT(sim::ClockMs(), start_ms + 122000 + 4000);
  const std::vector<std::string> lines = sim::TranscriptLines();
  EXPECT_TRUE(Holds(lines, "Gave up after 120 seconds: another node is still sending ICON's."));
  EXPECT_TRUE(Holds(lines, "No ICON's sent."));
  EXPECT_EQ(FlushedSent(), OfferLines + "!|*\r\n" + GiveUpLines);
  // The lock never became this node's, so there is nothing to give back.
  EXPECT_EQ(sim::IndexOf(sim::Events(), "unlock "), sim::Events().size());
}

TEST_F(OfferUpdateTest, CallerHangingUpWhileWaitingEndsTheWait) {
  const std::uint64_t start_ms = sim::ClockMs();
  sim::HoldLock(LockPath, Forever);
  // The carrier is checked after each half-second delay, so a loss at 10 seconds ends the wait
  // well before the 12 checked below, and far from the 120 of giving up.
  sim::Line().carrier_drop_ms = static_cast<std::int64_t>(start_ms + 10000);
  OfferUpdate();
  EXPECT_TRUE(sim::Runs().empty());
  EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST"));
  EXPECT_LT(sim::ClockMs(), start_ms + 12000);
  EXPECT_TRUE(Holds(sim::TranscriptLines(), "The caller hung up while waiting; no ICON's sent."));
}

TEST_F(OfferUpdateTest, LockFileThatCannotBeOpenedIsAFatalError) {
  // An error other than a lock violation does not mean that another node has the turn, so the door
  // ends at once instead of trying again.
  sim::FailLocks(5);
  try {
    OfferUpdate();
    FAIL() << "the lock file's failure went unreported";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 5);
  }
  EXPECT_TRUE(sim::Runs().empty());
  EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST"));
  EXPECT_TRUE(Holds(sim::TranscriptLines(),
                    "Input/output error 5 (access denied): C:\\ICONS\\QU_VYSE.LCK"));
}

// The BBS ends the door at any step of the update: the run ends with 128 plus
// the signal's number, after the sender is gone and the line taken back, and
// the list file this run wrote goes with it, still under the node's turn.
TEST_F(OfferUpdateTest, StopSignalEndsTheUpdateAndTakesTheListFileWithIt) {
  struct Case {
    const char* when;
    int signal_number;
    bool during_sender;  // else while waiting for the turn
  };
  const Case cases[] = {
      {"SIGTERM while the sender runs", SIGTERM, true},
      {"SIGINT while the sender runs", SIGINT, true},
      {"SIGTERM while waiting for the turn", SIGTERM, false},
  };
  for (const Case& c : cases) {
    // Clears the events and the stop signal of the case before, which would otherwise end this one
    // at its first check.
    SetUp();
    if (c.during_sender) {
      // c refers to an element of the array, which outlives the loop, so the handler may keep the
      // reference.
      sim::OnRun([&c](const sim::ProgramRun&) {
        sim::RaiseStopSignal(c.signal_number, sim::ClockMs());
        return 0;
      });
    } else {
      sim::HoldLock(LockPath, Forever);
      // Falls into the middle of the wait. The door checks for a stop after each delay, so it ends
      // there instead of waiting out the 120 seconds.
      sim::RaiseStopSignal(c.signal_number, sim::ClockMs() + 5000);
    }
    // Stays -1 if OfferUpdate returns normally, which no case here expects; SIGTERM gives 128 + 15
    // = 143.
    int exit_code = -1;
    try {
      OfferUpdate();
    } catch (const ProgramEnd& end) {
      exit_code = end.exit_code;
    }
    EXPECT_EQ(exit_code, 128 + c.signal_number) << c.when;
    EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST")) << c.when;
    const auto& events = sim::Events();
    if (c.during_sender) {
      const std::size_t stop = sim::IndexOf(events, "stop ");
      const std::size_t resume = sim::IndexOf(events, "resume");
      const std::size_t unlock = sim::IndexOf(events, std::string("unlock ") + LockPath);
      ASSERT_LT(unlock, events.size()) << c.when;
      EXPECT_LT(stop, resume) << c.when;
      // The lock is given back only after the line is, so no other node can start on the shared
      // list while this sender is still being ended.
      EXPECT_LT(resume, unlock) << c.when;
    } else {
      EXPECT_TRUE(sim::Runs().empty()) << c.when;
      EXPECT_EQ(FlushedSent(), OfferLines + "!|*\r\n") << c.when;
    }
  }
}

// --- The sender's word: the list is read ---------------------------------------

// What the sender may do while it runs, in order; `next_node` plays the node
// whose turn comes once this one has passed it on: it writes its own list.
struct SenderStep {
  enum Kind { Word, Whole, Progress, ReadOnlyList, WritableList, NextNode, Stop, Exit };
  // Left implicit with defaults, so that the tables can write {S::Word} or {S::Whole, 1,
  // "ARROW.ICN"} as a step.
  SenderStep(Kind step_kind, int step_value = 0, std::string step_name = {})
      : kind(step_kind), value(step_value), name(std::move(step_name)) {}
  Kind kind;
  // The icon's place in the batch for Whole and Progress, and the exit code for Exit; the other
  // kinds do not use it.
  int value;
  std::string name;
};

struct TurnCase {
  const char* what;
  std::vector<SenderStep> steps;
  bool turn_passed;  // unlocked while the sender ran
  int exit_code;     // of the door's run
  // Compared as a whole log entry. The exit code in it is COMSPEC's, which may be 0 while the door
  // itself ends with 143.
  const char* transfer_line;
};

// Each step of the sender's, with what the door did about the list and the
// turn by then: "list", "no list", "unlocked" or "locked".
class SenderWordTest : public OfferUpdateTest {
 protected:
  // Runs one update with the steps played inside Exec, and leaves what each step saw in seen_ and
  // how the run ended in exit_code_. The handler refers to c, so it may only run during this call.
  void Play(const TurnCase& c) {
    seen_.clear();
    sim::OnRun([this, &c](const sim::ProgramRun&) {
      for (const SenderStep& step : c.steps) {
        switch (step.kind) {
          case SenderStep::Word:
            // The door acts on the word before this call returns: the entry added to seen_ below
            // already shows the list deleted and the turn given up.
            sim::SenderSays("list-read\n");
            break;
          case SenderStep::Whole:
            sim::SenderSays("whole " + std::to_string(step.value) + " 2 " + step.name + "\n");
            break;
          case SenderStep::Progress:
            // Makes the named icon the one under way, so that a failing exit later names it in the
            // log. It does not count as an icon sent whole.
            sim::SenderSays("progress " + std::to_string(step.value) + " 2 0 10 0 20 " + step.name +
                            "\n");
            break;
          case SenderStep::ReadOnlyList:
            // POSIX lets a file be unlinked whatever its own mode, so the refusal this step counts
            // on comes from the door's own delete, which reports a read-only file as access
            // denied.
            chmod(drive_.Host("ICONS/QU_VYSE.LST").c_str(), 0400);
            break;
          case SenderStep::WritableList:
            // Has to follow before the sender ends: the door tries the delete again after it, and
            // a failure there would be fatal.
            chmod(drive_.Host("ICONS/QU_VYSE.LST").c_str(), 0600);
            break;
          case SenderStep::NextNode:
            // Uses the same path as this node's list, so a second delete by this run would take
            // the other node's file.
            drive_.Write("ICONS/QU_VYSE.LST", NextNodesList);
            break;
          case SenderStep::Stop:
            sim::RaiseStopSignal(SIGTERM, sim::ClockMs());
            break;
          case SenderStep::Exit:
            sim::ExitWith(step.value);
            break;
        }
        // One entry for each step, so that seen_[i] belongs to steps[i].
        seen_.push_back(std::string(drive_.Exists("ICONS/QU_VYSE.LST") ? "list" : "no list") +
                        ", " + (Unlocked() ? "unlocked" : "locked"));
      }
      return 0;
    });
    // 0 stands for a normal return; a ProgramEnd puts its own code in its place.
    exit_code_ = 0;
    try {
      OfferUpdate();
    } catch (const ProgramEnd& end) {
      exit_code_ = end.exit_code;
    }
  }
  bool Unlocked() const {
    return sim::IndexOf(sim::Events(), std::string("unlock ") + LockPath) < sim::Events().size();
  }
  std::size_t Unlocks() const {
    return static_cast<std::size_t>(
        std::count(sim::Events().begin(), sim::Events().end(), std::string("unlock ") + LockPath));
  }
  // Names an icon this node does not have, so that the content tells whose list is in place.
  static constexpr char NextNodesList[] = "C:\\ICONS\\OTHER.ICN\r\n";
  std::vector<std::string> seen_;
  int exit_code_ = -1;
};

TEST_F(SenderWordTest, TheTurnPassesOnOnceTheListIsGoneAndTheNextNodesListIsNeverTouched) {
  using S = SenderStep;
  // The older sender reports progress but neither the word nor a whole icon, so its log line stops
  // at the exit code. A stop before the word logs the same, while a stop after it adds that no
  // icon arrived, because the list is known to have been read.
  const TurnCase cases[] = {
      {"the word, then the transfer",
       {{S::Word}, {S::NextNode}, {S::Whole, 1, "ARROW.ICN"}, {S::Whole, 2, "CLOCK.ICN"}},
       true,
       0,
       "transfer: COMSPEC exit code 0; 2 of 2 icons sent whole"},
      {"no word: an older qu_send",
       {{S::Progress, 1, "ARROW.ICN"}},
       false,
       0,
       "transfer: COMSPEC exit code 0"},
      {"no record at all", {}, false, 0, "transfer: COMSPEC exit code 0"},
      {"the word, then a failure",
       {{S::Word},
        {S::NextNode},
        {S::Whole, 1, "ARROW.ICN"},
        {S::Progress, 2, "CLOCK.ICN"},
        {S::Exit, 1}},
       true,
       0,
       "transfer: COMSPEC exit code 1; 1 of 2 icons sent whole; CLOCK.ICN failed"},
      {"a stop before the word", {{S::Stop}}, false, 143, "transfer: COMSPEC exit code 0"},
      {"a stop after the word",
       {{S::Word}, {S::NextNode}, {S::Stop}},
       true,
       143,
       "transfer: COMSPEC exit code 0; no icon reached the caller"},
      {"an early delete that fails",
       {{S::ReadOnlyList},
        {S::Word},
        {S::WritableList},
        {S::Whole, 1, "ARROW.ICN"},
        {S::Whole, 2, "CLOCK.ICN"}},
       false,
       0,
       "transfer: COMSPEC exit code 0; 2 of 2 icons sent whole"},
  };
  for (const TurnCase& c : cases) {
    SetUp();
    Play(c);
    EXPECT_EQ(exit_code_, c.exit_code) << c.what;
    const bool next_node = std::any_of(c.steps.begin(), c.steps.end(),
                                       [](const S& s) { return s.kind == S::NextNode; });
    // Every step saw the list and the turn as the word had left them.
    bool word_taken = false;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      if (c.steps[i].kind == S::Word) word_taken = c.turn_passed;
      // After the word the list is there only if the next node has written its own. The last part
      // holds for tables where Word is the first step and NextNode the second, so a new row has to
      // keep that order. Word, NextNode, Whole gives "no list", "list", "list", all of them
      // unlocked. Where the delete fails, word_taken stays false and each step expects "list,
      // locked".
      const bool list =
          !word_taken || c.steps[i].kind == S::NextNode || (i > 0 && next_node && word_taken);
      const std::string expected =
          std::string(list ? "list" : "no list") + ", " + (word_taken ? "unlocked" : "locked");
      EXPECT_EQ(seen_[i], expected) << c.what << ", step " << i + 1;
    }
    // The turn was given up once, and the next node's list stayed as it was.
    EXPECT_EQ(Unlocks(), 1u) << c.what;
    if (next_node) {
      EXPECT_EQ(drive_.Read("ICONS/QU_VYSE.LST"), NextNodesList) << c.what;
    } else {
      EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST")) << c.what;
    }
    const std::vector<std::string>& log = sim::LogEntries();
    EXPECT_NE(std::find(log.begin(), log.end(), c.transfer_line), log.end()) << c.what;
    const bool passed_said =
        std::find(log.begin(), log.end(),
                  "the sender has read C:\\ICONS\\QU_VYSE.LST; deleted, and the node's turn "
                  "passed on while it sends") != log.end();
    EXPECT_EQ(passed_said, c.turn_passed) << c.what;
  }
}

// A delete that fails when the word comes keeps the turn, says why, and the
// list goes after the sender as it always did.
TEST_F(SenderWordTest, AnEarlyDeleteThatFailsIsNoted) {
  using S = SenderStep;
  // The name and the transfer line are left empty because Play does not look at them and this test
  // does not check them.
  Play({"", {{S::ReadOnlyList}, {S::Word}, {S::WritableList}}, false, 0, ""});
  EXPECT_EQ(sim::Notes(), std::vector<std::string>{
                              "C:\\ICONS\\QU_VYSE.LST could not be deleted once the sender had "
                              "read it (access denied); the node keeps its turn until the sender "
                              "ends"});
  // The turn is given up after the line is taken back, so it lasted as long as the sender did.
  EXPECT_LT(sim::IndexOf(sim::Events(), "resume"),
            sim::IndexOf(sim::Events(), std::string("unlock ") + LockPath));
  EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST"));
}

// A link planted in the list file's place is not written through: the door
// running as root would otherwise empty whatever file it names. The node
// holds the turn at the name, so the link goes and the update goes on.
TEST_F(OfferUpdateTest, ListFileThatIsALinkIsNeverWrittenThrough) {
  drive_.Write("victim", "precious");
  // Ends the test if the link cannot be made, since the checks below would then pass without
  // having tried anything.
  ASSERT_EQ(symlink(drive_.Host("victim").c_str(), drive_.Host("ICONS/QU_VYSE.LST").c_str()), 0);
  WatchSender();
  OfferUpdate();
  EXPECT_EQ(drive_.Read("victim"), "precious");
  ASSERT_EQ(sim::Runs().size(), 1u);
  EXPECT_EQ(list_seen_, "C:\\ICONS\\ARROW.ICN\r\nC:\\ICONS\\CLOCK.ICN\r\n");
  EXPECT_FALSE(drive_.Exists("ICONS/QU_VYSE.LST"));
  // Deleting the list after the sender must not reach the linked file either.
  EXPECT_TRUE(drive_.Exists("victim"));
  EXPECT_EQ(sim::Line().sent, OfferLines + TransferLines);
}

}  // namespace
