/*
 * Exercises the console host through pseudo-terminals: a test plays the sysop or the caller at the
 * master end, and the host works on the slave end. ConsoleHostTest runs the host inside the test
 * process, with QU_CONSOLE naming a pty and standard error sent to a file, to check drawing,
 * colours, keys and terminal settings. The ConsoleHostProcess tests fork a child instead, because
 * they rearrange descriptors 0 to 2 and the environment; the child reports through its exit code
 * while the parent looks at the masters and the log. A run goes StartConsoleHost, StartConsole,
 * drawing, then HostRestoreConsole, and ConsoleNoteLineEnabled or SioReset in between decides
 * which descriptors belong to the caller.
 */
#include "platform/console_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/pty_test_support.h"
#include "platform/serial_port.h"
#include "tests/support/temp_dir.h"

namespace {

using posix_test::MasterReader;
using posix_test::Pty;
using posix_test::ReadFile;
using posix_test::ScopedEnv;

// Every escape sequence in `bytes` is one the drawing itself uses: CSI with
// digits, ';' or '?' and a final H, m, J, h or l. A caller's byte passed
// through would show up as anything else.
bool OnlyDrawingSequences(const std::string& bytes) {
  for (std::size_t at = bytes.find('\x1b'); at != std::string::npos;
       at = bytes.find('\x1b', at + 1)) {
    // An escape as the very last byte fails as well, so output cut off inside a sequence is not
    // accepted.
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') return false;
    std::size_t end = at + 2;
    // The cast matters because the bytes of UTF-8 box glyphs are negative where char is signed,
    // and isdigit is undefined for negative values other than EOF.
    while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) ||
                                  bytes[end] == ';' || bytes[end] == '?')) {
      ++end;
    }
    // For "\x1b[8;5H" the scan stops at 'H' and passes; for "\x1b[5n" it stops at 'n' and the
    // whole string is refused.
    if (end >= bytes.size() || std::string("HmJhl").find(bytes[end]) == std::string::npos) {
      return false;
    }
  }
  return true;
}

// The texts of a log's lines, each line's time, process id and port checked
// and taken off.
std::string LogTexts(const std::string& path) {
  // The port is one digit, or '?' while none is known. The last group also takes the end of the
  // line, so an empty text logged without its trailing blank still matches.
  const std::regex prefix("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d \\[\\d+\\] COM[0-9?]:( |$)");
  std::istringstream lines(ReadFile(path));
  std::string texts;
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    // regex_search would accept a prefix in mid-line, hence the check on the position. Returning
    // the offending line makes it appear in the caller's failed comparison.
    if (!std::regex_search(line, match, prefix) || match.position(0) != 0)
      return "bad line: " + line;
    texts += line.substr(static_cast<std::size_t>(match.length(0))) + "\n";
  }
  return texts;
}

// The console drawn on a pty named by QU_CONSOLE; standard error goes to a
// file for the test's length.
class ConsoleHostTest : public testing::Test {
 protected:
  // The member initialisers have already set QU_CONSOLE and QU_LOG by the time this runs. Standard
  // error is moved to the file before the host starts, so whatever the host writes there can be
  // read back with ReadFile.
  void SetUp() override {
    saved_stderr_ = dup(STDERR_FILENO);
    const int file = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDERR_FILENO);
    // Descriptor 2 keeps the file open after this.
    close(file);
    StartConsoleHost();
    StartConsole();
  }
  void TearDown() override {
    // Must come before standard error is put back: lines still held are written here and belong in
    // the file, not in the test runner's output. Some tests have already called it, so a second
    // call has to do no harm.
    HostRestoreConsole();
    dup2(saved_stderr_, STDERR_FILENO);
    close(saved_stderr_);
  }

  // Declaration order matters, as members are initialised in it: the paths need dir_, and sysop_
  // and console_ need pty_.
  TempDir dir_;
  Pty pty_;
  MasterReader sysop_{pty_.master};
  std::string log_path_ = dir_.File("qu.log");
  std::string stderr_path_ = dir_.File("stderr");
  ScopedEnv console_{"QU_CONSOLE", pty_.slave_name};
  ScopedEnv log_{"QU_LOG", log_path_};
  int saved_stderr_ = -1;
};

TEST_F(ConsoleHostTest, TranscriptHoldsExactlyTheLinesWritten) {
  ClearScreen();
  WriteTextLine("Not enough memory");
  SetTextAttribute(0x7A);
  MoveCursor(5, 8);
  WriteText("Loading ICON's, please wait.....");
  // Going back to the same cell overwrites the text on the screen, but in the transcript the
  // cursor move ends the line, so both texts are kept as lines of their own.
  MoveCursor(5, 8);
  WriteText("Processing - ABC.ICN                    ");
  MoveCursor(20, 20);
  WriteTextLine("(U)pdate now              (S)kip update");
  // One byte per call, as keys are echoed. The carriage return and newline arrive apart and must
  // still end the line "u" once, with no empty line after it.
  for (char c : std::string("u\r\n")) WriteText(std::string(1, c));
  // Code page 437 bytes: 0xDA, 0xC4 and 0xBF are box glyphs and 0x1B is a left arrow, so the
  // transcript gets the arrow and a harmless "[2J" instead of a clear-screen sequence.
  WriteTextLine("\xDA\xC4\xBF \x1b[2J");

  // The transcript keeps the blanks that pad "Processing - ABC.ICN"; the log, matched below, drops
  // them.
  const std::string expected =
      "Not enough memory\n"
      "Loading ICON's, please wait.....\n"
      "Processing - ABC.ICN                    \n"
      "(U)pdate now              (S)kip update\n"
      "u\n"
      "\u250C\u2500\u2510 \u2190[2J\n";
  // The log's lines carry time, process and port, without trailing blanks.
  const std::string prefix =
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d \\[" + std::to_string(getpid()) + "\\] COM\\?: ";
  // regex_match has to cover the whole file, so an extra or missing line fails. The port is a
  // literal '?' because no line was enabled.
  const std::regex logged(prefix + "Not enough memory\n" + prefix +
                          "Loading ICON's, please wait\\.\\.\\.\\.\\.\n" + prefix +
                          "Processing - ABC\\.ICN\n" + prefix +
                          "\\(U\\)pdate now              \\(S\\)kip update\n" + prefix + "u\n" +
                          prefix + "\u250C\u2500\u2510 \u2190\\[2J\n");
  EXPECT_TRUE(std::regex_match(ReadFile(log_path_), logged)) << ReadFile(log_path_);
  // No line was enabled: standard error might still turn out to be the
  // caller's, so nothing has gone there yet.
  EXPECT_EQ(ReadFile(stderr_path_), "");
  // The end of the run settles whose standard error it is, and the held lines come out together in
  // the order they were written.
  HostRestoreConsole();
  EXPECT_EQ(ReadFile(stderr_path_), expected);
}

// The log is the sysop's record, not the console: it ends nothing, and its
// failure is said once, where the transcript goes.
TEST_F(ConsoleHostTest, LogThatCannotBeWrittenIsSaidOnceAndEndsNothing) {
  const std::string missing_dir = dir_.File("no/such/dir/vyse.log");
  const struct {
    std::string log;
    std::string why;
  } cases[] = {
      {"/dev/full", "QU_LOG=/dev/full: a character device, not a regular file"},
      {missing_dir, "QU_LOG=" + missing_dir + ": No such file or directory"},
  };
  std::string expected;
  for (const auto& c : cases) {
    ScopedEnv log("QU_LOG", c.log);
    // Starting the host again begins a new run under the QU_LOG just set, in place of the
    // fixture's.
    StartConsoleHost();
    // Zero means the run may go on, although the log could not be opened.
    EXPECT_EQ(HostTranscriptLine("Not enough memory"), 0) << c.log;
    EXPECT_EQ(HostTranscriptLine("Quorant Vyse terminating."), 0) << c.log;
    HostRestoreConsole();
    // The file was truncated once, in SetUp, so it gathers the output of both cases and the
    // expected text grows with it. The notice follows the first line and is not repeated after the
    // second.
    expected += "Not enough memory\nqu_vyse: " + c.why +
                "; this run is not logged\nQuorant Vyse terminating.\n";
    EXPECT_EQ(ReadFile(stderr_path_), expected) << c.log;
  }
}

TEST_F(ConsoleHostTest, DrawsBoxGlyphsInColourAndNeverPassesAnEscapeThrough) {
  SetTextAttribute(0x28);  // dark grey on green
  WriteText("\xDA\xC4\xBF");
  const std::string first = sysop_.Take();
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(first.find("\x1b[0;90;42m\u250C\u2500\u2510"), std::string::npos);

  SetTextAttribute(0x1E);  // yellow on blue
  // The literal is split before "B" because a hex escape takes every hex digit that follows:
  // "\x9BB" would be read as one oversized character.
  WriteText(
      "A\x1b[2J\x1b]0;owned\x07\x9B"
      "B");
  const std::string second = sysop_.Take();
  // Each 0x1B is drawn as an arrow, the bell 0x07 leaves nothing, and 0x9B, which a terminal may
  // take as an 8-bit CSI, comes out as the cent sign.
  EXPECT_NE(second.find("\x1b[0;93;44mA\u2190[2J\u2190]0;owned\u00A2B"), std::string::npos)
      << second;
  EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
  EXPECT_TRUE(OnlyDrawingSequences(first + second));
  // Only the changed cells went out.
  EXPECT_LT(second.size(), 200u);
}

TEST_F(ConsoleHostTest, PcColoursMapToAnsiColours) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  // The low nibble is the foreground and the high one the background. PC colours have blue in bit
  // 0 and red in bit 2, ANSI the other way round: 0x01 gives 34 and 0x04 gives 31. Bit 3 of the
  // foreground moves it from the 30s to the 90s, so 0x0C, which is 8 + 4, gives 91.
  const Case cases[] = {
      {0x00, "30;40"}, {0x01, "34;40"}, {0x02, "32;40"}, {0x03, "36;40"}, {0x04, "31;40"},
      {0x05, "35;40"}, {0x06, "33;40"}, {0x07, "37;40"}, {0x08, "90;40"}, {0x09, "94;40"},
      {0x0A, "92;40"}, {0x0B, "96;40"}, {0x0C, "91;40"}, {0x0D, "95;40"}, {0x0E, "93;40"},
      {0x0F, "97;40"}, {0x17, "37;44"}, {0x27, "37;42"}, {0x37, "37;46"}, {0x47, "37;41"},
      {0x57, "37;45"}, {0x67, "37;43"}, {0x70, "30;47"}, {0x7A, "92;47"},
  };
  ClearScreen();
  sysop_.Take();
  for (const Case& c : cases) {
    // The same cell is used each time. The attribute differs from the case before, so the cell
    // counts as changed and is sent again although its letter stays the same.
    MoveCursor(10, 3);
    SetTextAttribute(c.attribute);
    WriteText("X");
    const std::string drawn = sysop_.Take(60);
    EXPECT_NE(drawn.find("\x1b[0;" + std::string(c.sgr) + "mX"), std::string::npos)
        << "attribute " << int(c.attribute) << ": " << drawn;
  }
}

// The position that the last cursor move in `drawn` leaves.
std::string LastCursorMove(const std::string& drawn) {
  // Searches for the last capital H, then back to the sequence start before it. Text drawn after
  // the final move must therefore hold no capital H; the test below writes nothing but "abc". A
  // trailing "\x1b[?25h" does no harm, as its h is lower case.
  const std::size_t end = drawn.rfind('H');
  if (end == std::string::npos) return "";
  const std::size_t start = drawn.rfind("\x1b[", end);
  return start == std::string::npos ? "" : drawn.substr(start, end + 1 - start);
}

TEST_F(ConsoleHostTest, CursorStandsWhereTheModelHasIt) {
  ClearScreen();
  EXPECT_EQ(LastCursorMove(sysop_.Take()), "\x1b[1;1H");
  MoveCursor(5, 8);
  // MoveCursor takes column then row, while the terminal sequence has row then column: (5, 8)
  // becomes "8;5". Three letters then move the column from 5 to 8, and the line end goes to column
  // 1 of row 9.
  EXPECT_EQ(LastCursorMove(sysop_.Take()), "\x1b[8;5H");
  WriteText("abc");
  EXPECT_EQ(LastCursorMove(sysop_.Take()), "\x1b[8;8H");
  WriteTextLine("");
  EXPECT_EQ(LastCursorMove(sysop_.Take()), "\x1b[9;1H");
}

TEST_F(ConsoleHostTest, RepaintsWholeScreenAfterAChildRan) {
  ClearScreen();
  WriteText("hello");
  sysop_.Take();
  WriteText("!");
  // One more letter costs a few bytes, since the host sends just what differs from what it last
  // drew.
  EXPECT_LT(sysop_.Take().size(), 100u);
  // A child may have written anything to the terminal, so the host's idea of what is shown no
  // longer holds and the next write repaints it all.
  ConsoleNoteChildRan();
  WriteText("?");
  const std::string repaint = sysop_.Take();
  EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(repaint.find("hello!?"), std::string::npos);
  // At least one byte per cell shows that blank cells were sent too, not just the text.
  EXPECT_GE(repaint.size(), static_cast<std::size_t>(ScreenColumns * ScreenRows));
}

TEST_F(ConsoleHostTest, RestoresTheTerminalAtTheEnd) {
  termios running{};
  ASSERT_EQ(tcgetattr(pty_.slave, &running), 0);
  // With ICANON a key would wait for Enter, and with ECHO the terminal would print keys into the
  // drawn screen.
  EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);
  ClearScreen();
  // Empties the master first, so that what is taken after the restore comes from the restore
  // alone.
  sysop_.Take();
  HostRestoreConsole();
  const std::string end = sysop_.Take();
  // The colours are reset and the cursor is made visible again, so the shell does not inherit the
  // door's last state.
  EXPECT_NE(end.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(end.find("\x1b[?25h"), std::string::npos);
  termios after{};
  ASSERT_EQ(tcgetattr(pty_.slave, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

// Collects keys until none arrives for ms; the wait starts afresh after each key. An extended key
// counts as two entries, a 0 and then its scan code, so WaitForKey has to stay true between the
// halves.
std::vector<int> KeysWithin(int ms = 80) {
  std::vector<int> keys;
  while (WaitForKey(ms)) keys.push_back(ReadKey());
  return keys;
}

TEST_F(ConsoleHostTest, TerminalKeysArriveAsPcKeys) {
  struct Case {
    const char* typed;
    std::vector<int> keys;
  };
  // Several encodings lead to one key: "\x1bOP" and "\x1b[[A" are both F1, {0, 59}. The modifier
  // in "\x1b[1;5C" is dropped, leaving plain Right. Carriage return and newline both give 13, DEL
  // and backspace both give 8, and Ctrl-C arrives as key 3 instead of raising a signal.
  const Case cases[] = {
      {"\x1b[A", {0, 72}},
      {"\x1b[B", {0, 80}},
      {"\x1b[C", {0, 77}},
      {"\x1b[D", {0, 75}},
      {"\x1bOP", {0, 59}},
      {"\x1bOS", {0, 62}},
      {"\x1b[15~", {0, 63}},
      {"\x1b[21~", {0, 68}},
      {"\x1b[23~", {0, 133}},
      {"\x1b[24~", {0, 134}},
      {"\x1b[H", {0, 71}},
      {"\x1b[4~", {0, 79}},
      {"\x1b[5~", {0, 73}},
      {"\x1b[6~", {0, 81}},
      {"\x1b[2~", {0, 82}},
      {"\x1b[3~", {0, 83}},
      {"\x1b[1;5C", {0, 77}},
      {"\x1b[[A", {0, 59}},
      {"a", {'a'}},
      {"\r", {13}},
      {"\n", {13}},
      {"\x7f", {8}},
      {"\x08", {8}},
      {"u\r", {'u', 13}},
      {"\x1b[A\x1b[B", {0, 72, 0, 80}},
      {"\x03", {3}},
  };
  for (const Case& c : cases) {
    posix_test::WriteAllTo(pty_.master, c.typed);
    EXPECT_EQ(KeysWithin(), c.keys) << "typed " << testing::PrintToString(std::string(c.typed));
  }
}

// XON/XOFF on the sysop's terminal would let Ctrl-S stop its output, and
// every later draw with it.
TEST_F(ConsoleHostTest, CtrlSIsAKeyAndStopsNoDrawing) {
  ClearScreen();
  sysop_.Take();
  termios keys{};
  ASSERT_EQ(tcgetattr(pty_.slave, &keys), 0);
  // Checked before Ctrl-S is sent: a stopped terminal would hold up the rest.
  ASSERT_EQ(keys.c_iflag & (IXON | IXOFF | IXANY), 0u);
  // Ctrl-S is byte 0x13, key 19; Ctrl-Q, sent further down, is 0x11, key 17. With IXON set the
  // terminal driver would swallow both.
  posix_test::WriteAllTo(pty_.master, "\x13");
  ASSERT_EQ(KeysWithin(), std::vector<int>{19});
  WriteText("still drawn");
  EXPECT_NE(sysop_.Take().find("still drawn"), std::string::npos);
  posix_test::WriteAllTo(pty_.master, "\x11");
  EXPECT_EQ(KeysWithin(), std::vector<int>{17});
}

// QU_CONSOLE naming the caller's line itself: once the line is enabled
// there, nothing more is drawn or read for keys on it, its raw settings stay
// as the serial host made them, and at the end it has the settings it had
// before the door.
TEST_F(ConsoleHostTest, ConsoleTerminalThatIsTheLineIsLeftToTheCaller) {
  ClearScreen();
  WriteText("before the line");
  EXPECT_NE(sysop_.Take().find("before the line"), std::string::npos);
  StartSerialHost();
  // The serial port now names the very terminal that QU_CONSOLE does, so SioReset below turns the
  // console's terminal into the caller's line.
  ScopedEnv com1("QU_COM1", pty_.slave_name);
  std::uint8_t buffer[128];
  ASSERT_EQ(SioRxBuf(0, buffer, 4), 0);
  ASSERT_EQ(SioReset(0, KeepPortSettings), 0);
  EXPECT_LT(ConsoleTerminalFd(), 0);
  // From here on each way to cause drawing is tried, among them the full repaint that follows a
  // child. The empty Take further down covers them all.
  ClearScreen();
  WriteTextLine("Processing - ABC.ICN");
  ConsoleNoteChildRan();
  WriteText("after a child");
  posix_test::WriteAllTo(pty_.master, "u");
  // Asked before the serial port reads: a console still reading this terminal would take the 'u'
  // here, and SioGetByte would then miss it.
  EXPECT_FALSE(WaitForKey(100));
  EXPECT_EQ(SioGetByte(0, 9), 'u');
  EXPECT_EQ(sysop_.Take(), "");
  termios during{};
  ASSERT_EQ(tcgetattr(pty_.slave, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  // Released in the reverse order of taking: the console had the terminal first and the serial
  // host after it.
  SioReleaseAll();
  HostRestoreConsole();
  termios after{};
  ASSERT_EQ(tcgetattr(pty_.slave, &after), 0);
  // openpty's own settings: a cooked terminal.
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
  EXPECT_EQ(after.c_iflag & (ICRNL | IXON), static_cast<tcflag_t>(ICRNL | IXON));
  EXPECT_EQ(after.c_oflag & OPOST, static_cast<tcflag_t>(OPOST));
}

TEST_F(ConsoleHostTest, LoneEscapeIsTheEscapeKeyOnceNothingFollows) {
  posix_test::WriteAllTo(pty_.master, "\x1b");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForKey(1000));
  // An escape byte may be the start of an arrow or function key, so the host has to hold it for a
  // while before it can report key 27.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_FALSE(KeyPressed());
  // Here a byte does follow, but "\x1bx" is no known key sequence, so both bytes are delivered as
  // keys of their own.
  posix_test::WriteAllTo(pty_.master, "\x1bx");
  EXPECT_EQ(KeysWithin(), (std::vector<int>{27, 'x'}));
}

TEST_F(ConsoleHostTest, KeyPressedNeverWaits) {
  const auto start = std::chrono::steady_clock::now();
  // Even a short wait inside KeyPressed would add up over twenty calls and pass the 50 ms limit.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(KeyPressed());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

// --- Whole processes: which descriptors are the sysop's -------------------

using posix_test::ReadUntilHangup;
using posix_test::StartChild;
using posix_test::WaitChild;

void PutOn(int fd, std::initializer_list<int> targets) {
  // dup2 onto the same number does nothing, so fd may itself be among the targets.
  for (int target : targets) dup2(fd, target);
}

// The console as a door started with neither QU_CONSOLE nor QU_LOG finds it:
// on whatever the standard handles were put on.
void StartOnStandardHandles() {
  // Changes the process's environment, so it is called from forked children, where the other tests
  // do not see it.
  unsetenv("QU_CONSOLE");
  unsetenv("QU_LOG");
  StartConsoleHost();
  StartConsole();
}

// QU_COM1 ... QU_COM4 for a child: nullopt unsets one.
void SetLineVariables(const std::array<std::optional<std::string>, 4>& values) {
  // An empty initialiser, as in SetLineVariables({}), makes four nullopts and so unsets all four
  // variables.
  for (int port = 0; port < 4; ++port) {
    const std::string name = "QU_COM" + std::to_string(port + 1);
    if (values[port]) {
      setenv(name.c_str(), values[port]->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

// Standard input, output and error all the caller's pty, QU_COMn unset: the
// usual Linux BBS. Whether the run takes the line or stops before it does,
// the caller never sees the local screen or its transcript.
TEST(ConsoleHostProcess, CallerOnStandardIoReceivesNeitherDrawingNorTranscript) {
  for (const bool line_enabled : {true, false}) {
    TempDir dir;
    Pty line;
    const std::string log = dir.File("qu.log");
    const pid_t child = StartChild([&] {
      PutOn(line.slave, {0, 1, 2});
      SetLineVariables({});
      unsetenv("QU_CONSOLE");
      setenv("QU_LOG", log.c_str(), 1);
      StartConsoleHost();
      StartConsole();
      ClearScreen();
      WriteTextLine("before the line");
      // Tells the host that the line reads from descriptor 0 and writes to 1, the same pty that
      // standard error is on here.
      if (line_enabled) ConsoleNoteLineEnabled(0, 1);
      ClearScreen();
      WriteTextLine("Drop file missing");
      HostRestoreConsole();
      return ConsoleStderrIsLine() ? 0 : 1;
    });
    // The master reports a hangup once no slave descriptor is open. Without this the parent's own
    // copy would keep ReadUntilHangup waiting after the child has gone.
    line.CloseSlave();
    EXPECT_EQ(ReadUntilHangup({line.master})[0], "") << "line enabled: " << line_enabled;
    EXPECT_EQ(WaitChild(child), 0) << "line enabled: " << line_enabled;
    EXPECT_EQ(LogTexts(log), "before the line\nDrop file missing\n");
  }
}

// A run that stops before it takes any line: standard input and output are
// taken for a caller's line when input is a terminal or a socket and some
// QU_COMn means stdio. Otherwise the screen is drawn at the end on the
// terminal that standard output and error are.
TEST(ConsoleHostProcess, AtAnEndWithoutALineStandardIoMayBeTheCallers) {
  enum class Input { Terminal, Socket, Pipe, DevNull, File };
  using Lines = std::array<std::optional<std::string>, 4>;
  const Lines unset{};
  // No serial call is made in this test, so these devices need not exist; what counts is that none
  // of the four means stdio.
  const Lines devices{"/dev/ttyS0", "fd:5", "/dev/ttyUSB0", "/dev/pts/99"};
  struct Case {
    const char* name;
    Input input;
    Lines lines;
    bool drawn;
  };
  // One variable that means stdio is enough to keep the screen dark when input is a terminal or a
  // socket. With /dev/null, a pipe or a file as input the screen is drawn even though all four are
  // unset.
  const Case cases[] = {
      {"terminal, QU_COMn unset", Input::Terminal, unset, false},
      {"terminal, QU_COM1=stdio",
       Input::Terminal,
       {"stdio", "fd:5", "/dev/ttyS1", "/dev/ttyS2"},
       false},
      {"terminal, QU_COM3 empty", Input::Terminal, {"/dev/ttyS0", "fd:5", "", "/dev/ttyS2"}, false},
      {"terminal, QU_COM4 unset",
       Input::Terminal,
       {"/dev/ttyS0", "fd:5", "/dev/ttyS1", std::nullopt},
       false},
      {"socket, QU_COMn unset", Input::Socket, unset, false},
      {"terminal, every QU_COMn a device", Input::Terminal, devices, true},
      {"/dev/null, QU_COMn unset", Input::DevNull, unset, true},
      {"pipe, QU_COMn unset", Input::Pipe, unset, true},
      {"file, QU_COMn unset", Input::File, unset, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Pty terminal;
    const std::string log = dir.File("qu.log");
    posix_test::WriteFile(dir.File("input"), "u\r");
    const pid_t child = StartChild([&] {
      // All three handles start on the terminal and input alone is replaced below, so output and
      // error are the same terminal in every case.
      PutOn(terminal.slave, {0, 1, 2});
      int input = -1;
      int pair[2] = {-1, -1};
      int pipe_ends[2] = {-1, -1};
      switch (c.input) {
        case Input::Terminal:
          break;
        case Input::Socket:
          // The other end stays open in the child, so its input is idle instead of at end of file;
          // the same goes for the pipe below. Exit code 2 means the setup failed, not the host.
          if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 2;
          input = pair[0];
          break;
        case Input::Pipe:
          if (pipe(pipe_ends) != 0) return 2;
          input = pipe_ends[0];
          break;
        case Input::DevNull:
          input = open("/dev/null", O_RDONLY);
          break;
        case Input::File:
          input = open(dir.File("input").c_str(), O_RDONLY);
          break;
      }
      if (input >= 0) PutOn(input, {0});
      SetLineVariables(c.lines);
      unsetenv("QU_CONSOLE");
      setenv("QU_LOG", log.c_str(), 1);
      StartConsoleHost();
      StartConsole();
      ClearScreen();
      WriteTextLine("DOOR.SYS file not found");
      HostRestoreConsole();
      return 0;
    });
    terminal.CloseSlave();
    // Read before waiting for the child: a child that filled the pty's buffer would block while
    // the parent waited for it to exit.
    const std::string seen = ReadUntilHangup({terminal.master})[0];
    EXPECT_EQ(WaitChild(child), 0) << c.name;
    EXPECT_EQ(LogTexts(log), "DOOR.SYS file not found\n") << c.name;
    if (c.drawn) {
      EXPECT_NE(seen.find("\x1b[2J"), std::string::npos) << c.name;
      // The transcript has to be the last thing sent, after the drawing. The terminal's output
      // processing turns its newline into CR LF.
      const std::string tail = "DOOR.SYS file not found\r\n";
      ASSERT_GE(seen.size(), tail.size()) << c.name;
      EXPECT_EQ(seen.substr(seen.size() - tail.size()), tail) << c.name;
    } else {
      EXPECT_EQ(seen, "") << c.name;
    }
  }
}

TEST(ConsoleHostProcess, StandardErrorBesideTheLineGetsHeldAndLaterLines) {
  TempDir dir;
  Pty line;
  const std::string err = dir.File("stderr");
  const pid_t child = StartChild([&] {
    PutOn(line.slave, {0, 1});
    const int file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    PutOn(file, {2});
    StartOnStandardHandles();
    WriteTextLine("before the line");
    // Held back, because standard error could still prove to be the line. Each check in the child
    // has its own exit code, so the parent's failure message tells which step went wrong.
    if (ReadFile(err) != "") return 2;
    // Input and output are now known to be the line and standard error is a different file, so the
    // held text is released and later lines go straight out.
    ConsoleNoteLineEnabled(0, 1);
    WriteTextLine("after it");
    if (ReadFile(err) != "before the line\nafter it\n") return 3;
    HostRestoreConsole();
    return ConsoleStderrIsLine() ? 4 : 0;
  });
  line.CloseSlave();
  EXPECT_EQ(ReadUntilHangup({line.master})[0], "");
  EXPECT_EQ(WaitChild(child), 0);
}

TEST(ConsoleHostProcess, SysopTerminalBesideTheLineIsDrawnOn) {
  Pty sysop;
  Pty line;
  MasterReader screen(sysop.master);
  posix_test::Handshake handshake;
  const pid_t child = StartChild([&] {
    PutOn(sysop.slave, {0, 1, 2});
    StartOnStandardHandles();
    ConsoleNoteLineEnabled(line.slave, line.slave);
    ClearScreen();
    WriteTextLine("Drop file missing");
    // Stops the child between its drawing and its restore, so the parent can take the two parts of
    // the output separately.
    if (!handshake.Pause()) return 2;
    HostRestoreConsole();
    return 0;
  });
  sysop.CloseSlave();
  line.CloseSlave();
  ASSERT_TRUE(handshake.WaitPaused());
  const std::string during = screen.Take();
  handshake.Resume();
  const std::string caller = ReadUntilHangup({line.master})[0];
  EXPECT_EQ(WaitChild(child), 0);
  const std::string end = screen.Take();
  EXPECT_EQ(caller, "");
  EXPECT_NE(during.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(during.find("Drop file missing"), std::string::npos);
  // Standard error shows the same terminal: its transcript follows the
  // restored screen instead of landing in the middle of it.
  EXPECT_EQ(during.find("Drop file missing\r\n"), std::string::npos);
  // Nothing stands between the sequence that shows the cursor and the transcript, which proves the
  // order: restore first, then the held lines.
  const std::string tail = "\x1b[?25hDrop file missing\r\n";
  ASSERT_GE(end.size(), tail.size()) << end;
  EXPECT_EQ(end.substr(end.size() - tail.size()), tail);
}

TEST(ConsoleHostProcess, WithoutAnyLineTheScreenAndTranscriptWaitForTheEnd) {
  Pty sysop;
  posix_test::Handshake handshake;
  const pid_t child = StartChild([&] {
    PutOn(sysop.slave, {0, 1, 2});
    SetLineVariables({"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"});
    StartOnStandardHandles();
    ClearScreen();
    WriteTextLine("Configuration file missing");
    if (!handshake.Pause()) return 2;
    HostRestoreConsole();
    return 0;
  });
  sysop.CloseSlave();
  ASSERT_TRUE(handshake.WaitPaused());
  // A result of 0 from poll is the timeout: in 200 ms not one byte reached the terminal, though
  // the child had already cleared and written.
  pollfd p{sysop.master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 200), 0) << "drawn before the run ended";
  handshake.Resume();
  const std::string screen = ReadUntilHangup({sysop.master})[0];
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_NE(screen.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(screen.find("Configuration file missing"), std::string::npos);
  const std::string tail = "Configuration file missing\r\n";
  ASSERT_GE(screen.size(), tail.size());
  EXPECT_EQ(screen.substr(screen.size() - tail.size()), tail);
}

// --- A sysop's terminal that stops taking output ------------------------------

// A terminal that takes nothing for five seconds counts as gone; the door
// goes on without drawing there.
constexpr int StalledLimitMs = 5000;
// Well above the 7500 ms that the checks inside the children allow, so a slow run fails with its
// own code and a hung one still ends the test.
constexpr int ChildLimitMs = 20000;

long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Draws and writes lines for a while and ends the run: 0 when all of it
// took about the stall limit, not longer, and drawing stopped.
int DrawOnAStalledTerminal() {
  const auto start = std::chrono::steady_clock::now();
  // Just the first blocked draw may use up the limit. If each round waited for it again, five
  // rounds would take 25 seconds or more.
  for (int i = 0; i < 5; ++i) {
    ClearScreen();
    WriteTextLine("Processing - ABC.ICN");
  }
  // Read before HostRestoreConsole, so it shows that the drawing itself gave up the terminal.
  const bool stopped = ConsoleTerminalFd() < 0;
  HostRestoreConsole();
  const long long took_ms = MsSince(start);
  if (!stopped) return 10;
  if (took_ms > StalledLimitMs + 2500) return 11;
  return 0;
}

TEST(ConsoleHostProcess, StalledConsoleTerminalStopsTheDrawingNotTheDoor) {
  Pty sysop;
  const pid_t child = StartChild([&] {
    setenv("QU_CONSOLE", sysop.slave_name.c_str(), 1);
    unsetenv("QU_LOG");
    StartConsoleHost();
    StartConsole();
    // Filled after the console has started, so the terminal stalls while in use. The parent never
    // reads the master, which keeps it full.
    if (!posix_test::FillTerminal(sysop.slave_name)) return 2;
    return DrawOnAStalledTerminal();
  });
  EXPECT_EQ(posix_test::WaitChildWithin(child, ChildLimitMs), 0);
}

TEST(ConsoleHostProcess, StalledTerminalOnStandardOutputStopsTheDrawingNotTheDoor) {
  Pty sysop;
  Pty line;
  const pid_t child = StartChild([&] {
    PutOn(sysop.slave, {0, 1, 2});
    StartOnStandardHandles();
    if (!posix_test::FillTerminal(sysop.slave_name)) return 2;
    const auto start = std::chrono::steady_clock::now();
    // Learning where the line is lets the host draw on standard output, which may already block,
    // so this call is timed on its own.
    ConsoleNoteLineEnabled(line.slave, line.slave);
    if (MsSince(start) > StalledLimitMs + 2500) return 3;
    // The flag check after this matters because O_NONBLOCK belongs to the open file description,
    // which dup and fork share: left set, it would change how the shell's own writes behave.
    if (const int result = DrawOnAStalledTerminal()) return result;
    // The descriptor shared with the shell is left as it was.
    return (fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK) == 0 ? 0 : 4;
  });
  EXPECT_EQ(posix_test::WaitChildWithin(child, ChildLimitMs), 0);
}

TEST(ConsoleHostProcess, StalledTerminalOnStandardErrorStopsTheTranscriptThere) {
  Pty sysop;
  Pty line;
  TempDir dir;
  const std::string log = dir.File("qu.log");
  const pid_t child = StartChild([&] {
    const int null = open("/dev/null", O_RDWR);
    // Leaves no terminal on input or output, so the stalled one is reached through standard error
    // alone.
    PutOn(null, {0, 1});
    PutOn(sysop.slave, {2});
    unsetenv("QU_CONSOLE");
    setenv("QU_LOG", log.c_str(), 1);
    StartConsoleHost();
    StartConsole();
    if (!posix_test::FillTerminal(sysop.slave_name)) return 2;
    WriteTextLine("before the line");
    const auto start = std::chrono::steady_clock::now();
    ConsoleNoteLineEnabled(line.slave, line.slave);
    // The held line and these five share one time limit below, so the host may not wait anew for
    // each. The log must still receive all six.
    for (int i = 0; i < 5; ++i) WriteTextLine("Processing - ABC.ICN");
    HostRestoreConsole();
    if (MsSince(start) > StalledLimitMs + 2500) return 3;
    return (fcntl(STDERR_FILENO, F_GETFL) & O_NONBLOCK) == 0 ? 0 : 4;
  });
  EXPECT_EQ(posix_test::WaitChildWithin(child, ChildLimitMs), 0);
  std::string expected = "before the line\n";
  for (int i = 0; i < 5; ++i) expected += "Processing - ABC.ICN\n";
  EXPECT_EQ(LogTexts(log), expected);
}

// The caller's pty is the door's controlling terminal and standard handles,
// and QU_COM1 names it as /dev/tty: standard output is still the line.
TEST(ConsoleHostProcess, LineNamedAsDevTtyIsKnownForTheCallersTerminal) {
  Pty line;
  termios before{};
  ASSERT_EQ(tcgetattr(line.slave, &before), 0);
  const pid_t child = StartChild([&] {
    // A new session has no controlling terminal, so the terminal opened next can become it. The
    // tcgetsid check confirms that it did.
    if (setsid() < 0) return 2;
    const int terminal = open(line.slave_name.c_str(), O_RDWR);  // becomes controlling
    if (terminal < 0 || tcgetsid(terminal) != getsid(0)) return 3;
    PutOn(terminal, {0, 1, 2});
    // /dev/tty is a device node of its own, so neither its name nor its device number matches the
    // pty's, though both lead to the same terminal.
    setenv("QU_COM1", "/dev/tty", 1);
    StartSerialHost();
    StartOnStandardHandles();
    std::uint8_t buffer[128];
    if (SioRxBuf(0, buffer, 4) != 0 || SioReset(0, KeepPortSettings) != 0) return 4;
    ClearScreen();
    WriteTextLine("Processing - ABC.ICN");
    if (ConsoleTerminalFd() >= 0 || !ConsoleStderrIsLine()) return 5;
    SioReleaseAll();
    HostRestoreConsole();
    return 0;
  });
  EXPECT_EQ(WaitChild(child), 0);
  std::string caller;
  // The parent keeps its slave open for the tcgetattr below, so no hangup will come. The child has
  // already exited, and 100 ms of silence is taken as the end of its output.
  for (;;) {
    pollfd p{line.master, POLLIN, 0};
    char chunk[4096];
    if (poll(&p, 1, 100) <= 0) break;
    const ssize_t n = read(line.master, chunk, sizeof chunk);
    if (n <= 0) break;
    caller.append(chunk, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(caller, "");
  termios after{};
  ASSERT_EQ(tcgetattr(line.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(ConsoleHostProcess, NoKeysFromTheCallersLine) {
  Pty line;
  // Typed before the child exists, so the keys are already waiting when the console starts and
  // would be found at once if it read standard input.
  posix_test::WriteAllTo(line.master, "u\r");
  const pid_t child = StartChild([&] {
    PutOn(line.slave, {0, 1, 2});
    unsetenv("QU_CONSOLE");
    StartConsoleHost();
    StartConsole();
    // Checked both before and after the line is announced: the host must leave these bytes alone
    // even while it does not yet know whose input this is.
    if (WaitForKey(100)) return 2;
    ConsoleNoteLineEnabled(0, 1);
    if (WaitForKey(100) || KeyPressed()) return 3;
    HostRestoreConsole();
    return 0;
  });
  line.CloseSlave();
  EXPECT_EQ(WaitChild(child), 0);
}

}  // namespace
