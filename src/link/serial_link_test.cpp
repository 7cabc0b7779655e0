/*
 * Drives the door's serial operations against a simulated line, clock, keyboard and screen, and
 * checks what reached the caller, what the sysop saw and in what order. Most tests open COM2:
 * through a real DOOR.SYS, which is port 1 to the service, then set line conditions such as CTS,
 * carrier or bytes due at a given time, and run one operation. Operations that may end the run go
 * through ExitCodeOf, which gives -1 when the call simply returned. Sent text is collected until a
 * flush, so tests flush before they look at the line. The idle tests count exact clock ticks.
 */
#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "control/door_state_test_support.h"
#include "link/link_test_support.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"
#include "platform/sim/temp_drive.h"

namespace {

using sim::ExitCodeOf;
using sim::IndexOf;

const std::string Copyright = "Copyright (C) 2026 Quorant Vyse project";

// Matches the whole event, port number included, whereas IndexOf is given just the start of one,
// such as "line ".
std::size_t CountOf(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

// The six lines LinkFailure writes, in order: its four fixed lines, of which the last is the
// status number, then the service's text for that status, then the label of the operation that
// failed.
std::vector<std::string> Report(const std::string& status, const std::string& text,
                                const std::string& label) {
  return {"Unrecoverable communications error.",
          "Program terminating.",
          Copyright,
          status,
          text,
          label};
}

// Drive C: is a fresh temporary directory holding C:\BBS\DOOR.SYS.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorState();
    drive_.MakeDir("BBS");
  }

  // Three lines are enough, although ReadDropFile asks for 35: reads past the end of the file
  // don't stop the run.
  void WriteDropFile(const std::string& first_line) {
    drive_.Write("BBS/DOOR.SYS", first_line + "\r\n38400\r\nY\r\n");
  }

  // The caller on COM2:, the service's port 1.
  void OpenOnCom2() {
    WriteDropFile("COM2:");
    ASSERT_EQ(ExitCodeOf([] { OpenLink("C:\\BBS"); }), -1);
    ASSERT_FALSE(Link.LocalMode);
    // Drops the "open 1" event, so a test can compare the whole list with what its own step
    // caused.
    sim::Events().clear();
  }

  sim::TempDrive drive_;
};

// --- Opening and closing -------------------------------------------------------

TEST_F(LinkTest, OpenLinkEnablesThePortTheDropFileNames) {
  WriteDropFile("COM2:");
  OpenLink("C:\\BBS");
  EXPECT_EQ(Link.PortNumber, 2);
  EXPECT_FALSE(Link.LocalMode);
  EXPECT_EQ(sim::Line().open_port, 1);
  EXPECT_TRUE(sim::Line().flow);
  // PortNumber 2 is the service's port 1, as ServicePort subtracts one. The buffer and
  // flow-control calls leave no event of their own.
  EXPECT_EQ(sim::Events(), std::vector<std::string>{"open 1"});
  EXPECT_TRUE(sim::Line().sent.empty());

  CloseLink();
  EXPECT_EQ(sim::Events(), (std::vector<std::string>{"open 1", "close 1"}));
  EXPECT_TRUE(sim::Line().dtr);  // the caller stays connected to the host
  EXPECT_EQ(Link.LinkStatus, 0);
}

TEST_F(LinkTest, OpenLinkInLocalModeTouchesNoPort) {
  WriteDropFile("COM0:");
  OpenLink("C:\\BBS");
  EXPECT_TRUE(Link.LocalMode);
  CloseLink();
  EXPECT_TRUE(sim::Events().empty());
  EXPECT_EQ(sim::Line().opens, 0);
}

TEST_F(LinkTest, OpenLinkWithoutDropFileStops) {
  EXPECT_EQ(ExitCodeOf([] { OpenLink("C:\\BBS"); }), 0);
  EXPECT_EQ(sim::TranscriptLines(), (std::vector<std::string>{"DOOR.SYS file not found",
                                                              "Program TERMINATING!", Copyright}));
  EXPECT_EQ(sim::Line().opens, 0);
}

// Digits 5 to 9 pass PortFromLine but become service ports 4 to 8, beyond the 0 to 3 the service
// accepts. SioRxBuf is the first call to get the number, so the report carries its label and the
// port is never opened.
TEST_F(LinkTest, PortDigitsFiveToNineFailAtTheBuffer) {
  for (char digit = '5'; digit <= '9'; ++digit) {
    ResetDoorState();
    WriteDropFile(std::string("COM") + digit + ":");
    EXPECT_EQ(ExitCodeOf([] { OpenLink("C:\\BBS"); }), 0) << "COM" << digit;
    EXPECT_EQ(sim::TranscriptLines(), Report("-4", "Bad port. Expect 0 to 3.", "buffer"))
        << "COM" << digit;
    // LinkFailure also tries to release the refused port. One clear shows that this didn't start a
    // second report.
    EXPECT_EQ(CountOf(sim::Events(), "clear"), 1u) << "COM" << digit;
    EXPECT_EQ(sim::Line().opens, 0) << "COM" << digit;
    EXPECT_EQ(Link.LinkStatus, -4) << "COM" << digit;
  }
}

TEST_F(LinkTest, PortThatCannotOpenFailsAtReset) {
  sim::Line().can_open = false;
  WriteDropFile("COM1:");
  EXPECT_EQ(ExitCodeOf([] { OpenLink("C:\\BBS"); }), 0);
  // The release fails as well (the port never came up); only the first
  // failure is reported.
  EXPECT_EQ(sim::TranscriptLines(), Report("-14", "Bad or missing UART.", "sioreset"));
  EXPECT_EQ(CountOf(sim::Events(), "clear"), 1u);
}

TEST_F(LinkTest, ReleasingTwiceFailsWithComDoneOnce) {
  // On the second call the flush is refused too, but FlushLink acts on a timeout alone. The
  // failure is therefore reported by SioClose, under "com done".
  OpenOnCom2();
  CloseLink();
  EXPECT_EQ(ExitCodeOf([] { CloseLink(); }), 0);
  EXPECT_EQ(sim::TranscriptLines(),
            Report("-2", "Port not enabled. Call SioReset first.", "com done"));
  EXPECT_EQ(CountOf(sim::Events(), "clear"), 1u);
  EXPECT_EQ(sim::Line().closes, 1);
}

TEST_F(LinkTest, CarrierOnAPortNotEnabledFails) {
  // Set by hand, without OpenLink, so that the port has a number but was never enabled. FlushLink
  // passes over the refusal and SioCarrier is the call that reports it.
  Link.PortNumber = 3;
  Link.LocalMode = false;
  EXPECT_EQ(ExitCodeOf([] { CarrierPresent(); }), 0);
  EXPECT_EQ(sim::TranscriptLines(),
            Report("-2", "Port not enabled. Call SioReset first.", "carrier"));
}

TEST_F(LinkTest, CarrierFollowsTheLine) {
  OpenOnCom2();
  EXPECT_TRUE(CarrierPresent());
  // A positive status means carrier, 0 means none, and a negative one would have gone to
  // LinkFailure.
  EXPECT_GT(Link.LinkStatus, 0);
  sim::Line().carrier = false;
  EXPECT_FALSE(CarrierPresent());
  EXPECT_EQ(Link.LinkStatus, 0);
}

TEST(LinkFailureLabel, Texts) {
  const struct {
    std::string_view label;
    const char* text;
  } cases[] = {
      {FailureLabel::Buffer, "buffer"},          {FailureLabel::SioReset, "sioreset"},
      {FailureLabel::SioFlow, "sioflow"},        {FailureLabel::Carrier, "carrier"},
      {FailureLabel::ComDone, "com done"},       {FailureLabel::GetString, "get_string"},
      {FailureLabel::SendString, "send string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.label, c.text);
}

// --- The failure report --------------------------------------------------------

TEST_F(LinkTest, LinkFailureClearsSoundsReportsAndReleases) {
  OpenOnCom2();
  // LinkFailure takes the number and its text from Link.LinkStatus, not from an argument, so
  // whatever that field holds at the call is what gets reported.
  Link.LinkStatus = -16;
  EXPECT_EQ(ExitCodeOf([] { LinkFailure(FailureLabel::SioFlow); }), 0);
  EXPECT_EQ(sim::TranscriptLines(),
            Report("-16", "Cannot enable both COM1 & COM3 or COM2 & COM4", "sioflow"));
  const auto& events = sim::Events();
  const std::size_t clear = IndexOf(events, "clear");
  // Proves that the clear is in the list; a missing event would come back as the list's size and
  // let the next comparison pass for nothing.
  ASSERT_LT(clear, events.size());
  EXPECT_LT(clear, IndexOf(events, "sound "));
  EXPECT_LT(IndexOf(events, "nosound"), IndexOf(events, "line "));
  EXPECT_LT(IndexOf(events, "line "), IndexOf(events, "close 1"));
  EXPECT_EQ(CountOf(events, "close 1"), 1u);
  // The release alone: DTR isn't dropped, so after a communications failure the caller stays
  // connected to the host.
  EXPECT_EQ(IndexOf(events, "hangup"), events.size());
  EXPECT_TRUE(sim::Line().sent.empty());  // nothing of it goes to the caller
  // The report stands on the cleared screen from row 1.
  EXPECT_EQ(ScreenChar(1, 1), 'U');
  // Column first, then row: the fourth line of the report is the status, "-16", and starts with
  // the minus sign.
  EXPECT_EQ(ScreenChar(1, 4), '-');
}

TEST_F(LinkTest, LinkFailureTextsByCode) {
  // Covers both sides of the known codes: a positive status is no error, -17 is one past the last
  // code with a text, and -32768 is the lowest value LinkStatus can hold.
  const struct {
    int status;
    const char* number;
    const char* text;
  } cases[] = {
      {5, "5", "No error."},
      {-3, "-3", "No buffer available. Call SioRxBuf first."},
      {-17, "-17", "No such error code."},
      {-32768, "-32768", "No such error code."},
  };
  for (const auto& c : cases) {
    ResetDoorState();
    Link.LinkStatus = static_cast<std::int16_t>(c.status);
    EXPECT_EQ(ExitCodeOf([] { LinkFailure(FailureLabel::GetString); }), 0) << c.status;
    EXPECT_EQ(sim::TranscriptLines(), Report(c.number, c.text, "get_string")) << c.status;
  }
}

// --- Sending -----------------------------------------------------------------

TEST_F(LinkTest, SendLineAddsTheLineEndWithin255Characters) {
  OpenOnCom2();
  const std::string text254(254, 'x');
  const std::string text255(255, 'y');
  const struct {
    std::string text;
    std::string sent;
  } cases[] = {
      {"", "\r\n"},
      {"abc", "abc\r\n"},
      {std::string(253, 'w'), std::string(253, 'w') + "\r\n"},
      {text254, text254 + "\r"},
      {text255, text255},
  };
  for (const auto& c : cases) {
    // The simulated line keeps adding to what was sent, so each case starts from an empty record.
    sim::Line().sent.clear();
    SendLine(c.text);
    EXPECT_EQ(FlushedSent(), c.sent) << "text of " << c.text.size();
  }
}

// The block-transfer request's line: CR alone, the transfer's first byte
// right after it.
TEST_F(LinkTest, SendLineEndingCrEndsWithACarriageReturnAloneWithin255Characters) {
  OpenOnCom2();
  const struct {
    std::string text;
    std::string sent;
  } cases[] = {
      {"", "\r"},
      {"!|9\x1b"
       "06040000<>",
       "!|9\x1b"
       "06040000<>\r"},
      {std::string(254, 'v'), std::string(254, 'v') + "\r"},
      {std::string(255, 'y'), std::string(255, 'y')},
  };
  for (const auto& c : cases) {
    sim::Line().sent.clear();
    SendLineEndingCr(c.text);
    EXPECT_EQ(FlushedSent(), c.sent) << "text of " << c.text.size();
  }
}

TEST_F(LinkTest, SendStringSendsTheTextAlone) {
  OpenOnCom2();
  SendString("");
  EXPECT_TRUE(FlushedSent().empty());
  EXPECT_TRUE(sim::Line().writes.empty()) << "nothing to send is no write";
  // The length is given because the text holds a NUL, where a plain C string would end. NUL and
  // 0xFF must both reach the line unchanged, as SendString filters nothing.
  SendString(std::string("!|1\x00\xff\r", 6));
  EXPECT_EQ(FlushedSent(), std::string("!|1\x00\xff\r", 6));
  EXPECT_EQ(Link.LinkStatus, 0);
}

TEST_F(LinkTest, SendLineEchoSendsAndShows) {
  OpenOnCom2();
  SendLineEcho("Sorry, RIPscrip only");
  EXPECT_EQ(FlushedSent(), "Sorry, RIPscrip only\r\n");
  EXPECT_EQ(sim::TranscriptLines(), std::vector<std::string>{"Sorry, RIPscrip only"});
  // The CR LF is shown locally as well, which leaves the cursor at the start of the second row.
  EXPECT_EQ(TheScreen().column, 1);
  EXPECT_EQ(TheScreen().row, 2);
}

TEST_F(LinkTest, ByteThatCtsHoldsBackEndsWithSendString) {
  OpenOnCom2();
  sim::Line().cts = false;
  const std::uint32_t start = sim::Ticks();
  // The line is first asked to take the text at the flush.
  EXPECT_EQ(ExitCodeOf([] {
              SendLine("hello");
              FlushLink();
            }),
            0);
  // The burst waited CtsWait; the clock moved on only by the tone after.
  std::uint64_t tone_ms = 0;
  // The alarm's delays move the simulated clock too. Their milliseconds are added up from the
  // "delay " events, six characters before the number, so that they can be told apart from the
  // wait for CTS.
  for (const std::string& event : sim::Events()) {
    if (event.rfind("delay ", 0) == 0) tone_ms += std::stoul(event.substr(6));
  }
  // One wait of 240 ticks and the tone account for all the time that passed, so the release in
  // LinkFailure didn't wait for CTS a second time.
  EXPECT_EQ(sim::ClockMs(), sim::MsOfDayAtTick(start + 240) + tone_ms);
  EXPECT_TRUE(sim::Line().sent.empty());
  EXPECT_EQ(sim::TranscriptLines(), Report("-1", "Timeout waiting for I/O.", "send string"));
  EXPECT_EQ(CountOf(sim::Events(), "close 1"), 1u);
}

TEST_F(LinkTest, SendStringStopsAtTheFailingByte) {
  OpenOnCom2();
  // The line takes one byte and then holds the rest back. SendString itself only hands over the
  // three bytes; the timeout comes up in the flush, after "a" has gone out.
  sim::Line().cts_bytes = 1;
  EXPECT_EQ(ExitCodeOf([] {
              SendString("abc");
              FlushLink();
            }),
            0);
  EXPECT_EQ(sim::Line().sent, "a");
  EXPECT_EQ(sim::TranscriptLines(), Report("-1", "Timeout waiting for I/O.", "send string"));
  // What the line did not take is not tried again at the release.
  EXPECT_EQ(sim::Line().writes.size(), 1u);
}

// The echo shows only what the line took: the failing character is not
// shown, the report follows the ones before it.
TEST_F(LinkTest, SendLineEchoShowsNoCharacterThatFailed) {
  OpenOnCom2();
  // CTS drops as soon as the first byte is out. SendLineEcho flushes after each character, so "a"
  // is sent and then shown, while the flush for "b" times out before WriteText is reached.
  sim::Line().on_sent = [](std::uint8_t) { sim::Line().cts = false; };
  EXPECT_EQ(ExitCodeOf([] { SendLineEcho("ab"); }), 0);
  EXPECT_EQ(sim::Line().sent, "a");
  std::vector<std::string> expected = {"a"};
  for (const std::string& line : Report("-1", "Timeout waiting for I/O.", "send string")) {
    expected.push_back(line);
  }
  EXPECT_EQ(sim::TranscriptLines(), expected);
}

// Wherever the door turns from sending to something else, what it sent is
// written as one burst first; on a line that will not take it the same
// report follows as for a byte that CTS held back.
TEST_F(LinkTest, EveryFlushPointWritesTheBurstOrReportsSendString) {
  const struct {
    const char* point;
    std::function<void()> step;
  } cases[] = {
      {"FlushLink", [] { FlushLink(); }},
      {"CarrierPresent", [] { CarrierPresent(); }},
      {"ReceiveLine", [] { ReceiveLine(); }},
      {"CloseLink", [] { CloseLink(); }},
  };
  for (const auto& c : cases) {
    for (const bool cts : {true, false}) {
      // The failing half of each pair ends with the port released and a report on the screen, so
      // every round starts from a reset state and a newly opened port.
      ResetDoorState();
      OpenOnCom2();
      // Gives ReceiveLine a complete line to return with; without the CR it would wait until the
      // idle limit. The other steps leave these bytes unread.
      sim::Receive("x\r");
      sim::Line().cts = cts;
      SendLine("one");
      SendString("two");
      // Eight characters are waiting by now, "one", CR, LF and "two", and none has been written.
      // The step then has to put them out as a single write.
      EXPECT_TRUE(sim::Line().writes.empty()) << c.point;
      EXPECT_EQ(ExitCodeOf(c.step), cts ? -1 : 0) << c.point;
      if (cts) {
        EXPECT_EQ(sim::Line().writes, std::vector<std::string>{"one\r\ntwo"}) << c.point;
        // For CloseLink this is the order that matters: the burst goes out before the port is
        // released. The other steps have no close event, and the position found is then the end of
        // the list.
        EXPECT_LT(IndexOf(sim::Events(), "write "), IndexOf(sim::Events(), "close")) << c.point;
      } else {
        EXPECT_TRUE(sim::Line().sent.empty()) << c.point;
        EXPECT_EQ(sim::TranscriptLines(), Report("-1", "Timeout waiting for I/O.", "send string"))
            << c.point;
      }
    }
  }
}

// --- Receiving -----------------------------------------------------------------

TEST_F(LinkTest, ReceiveLineEditsAndEnds) {
  OpenOnCom2();
  const std::string over(300, 'z');
  const struct {
    std::string bytes;
    std::string line;
  } cases[] = {
      {"abc\r", "abc"},
      {"ab\bx\r", "ax"},
      {"\b\r", ""},
      {"\b\bq\b\r", ""},
      {"\r", ""},
      {std::string("a\0b\0\r", 5), "ab"},
      {"\x1b[\n\x80\xff\r", "\x1b[\n\x80\xff"},
      {over + "\r", std::string(255, 'z')},
      {std::string(255, 'k') + "\bm\r", std::string(254, 'k') + "m"},
  };
  for (const auto& c : cases) {
    sim::Receive(c.bytes);
    EXPECT_EQ(ReceiveLine().Str(), c.line) << "bytes \"" << c.bytes << "\"";
    EXPECT_EQ(Link.LinkStatus, 13);
    // The characters beyond the 255th were read and dropped, not left behind for the next line.
    EXPECT_TRUE(sim::Line().incoming.empty());
  }
  EXPECT_TRUE(sim::Line().sent.empty());  // nothing is echoed
  EXPECT_TRUE(sim::TranscriptLines().empty());
}

// The line ends at CR, so the LF of a CR LF pair stays in the input and becomes the first
// character of the next answer. After two lines the last LF is still waiting.
TEST_F(LinkTest, ReceiveLineLeavesTheLineFeedForTheNextLine) {
  OpenOnCom2();
  sim::Receive("yes\r\nno\r\n");
  EXPECT_EQ(ReceiveLine(), "yes");
  EXPECT_EQ(ReceiveLine(), "\nno");
  EXPECT_EQ(sim::Line().incoming.size(), 1u);
}

TEST_F(LinkTest, ReceiveLineWaitsForLateBytes) {
  OpenOnCom2();
  const std::uint64_t start = sim::ClockMs();
  sim::ReceiveAt(start + 2000, "o");
  // The 58 seconds between the two bytes are well within the idle limit of about 237 seconds.
  sim::ReceiveAt(start + 60000, "k\r");
  EXPECT_EQ(ReceiveLine(), "ok");
  EXPECT_GE(sim::ClockMs(), start + 60000);
}

TEST_F(LinkTest, ReceiveLineTakesLocalKeysToo) {
  OpenOnCom2();
  const std::uint64_t start = sim::ClockMs();
  sim::ReceiveAt(start, "ab");
  sim::PressKeysAt(start + 1000, "c");
  sim::ReceiveAt(start + 2000, "d\r");
  EXPECT_EQ(ReceiveLine(), "abcd");
}

// ReceiveLine reads the line first and the keyboard second, into the same LinkStatus. When both
// have something in one pass the key overwrites the byte: "a" was taken off the line but is in no
// result.
TEST_F(LinkTest, ReceiveLineKeyReplacesTheByteOfTheSamePass) {
  OpenOnCom2();
  const std::uint64_t start = sim::ClockMs();
  sim::ReceiveAt(start + 500, "a");
  sim::PressKeysAt(start + 500, "k");
  sim::ReceiveAt(start + 3000, "\r");
  EXPECT_EQ(ReceiveLine(), "k");
  EXPECT_TRUE(sim::Line().incoming.empty());
}

TEST_F(LinkTest, ReceiveLineFunctionKeyAddsItsScanCode) {
  OpenOnCom2();
  // The leading 0 is skipped as a NUL and the scan code 59 is added as an ordinary character, the
  // semicolon.
  sim::PressKeys(std::string("\0;\r", 3));  // F1: 0, then scan code 59
  EXPECT_EQ(ReceiveLine(), ";");
}

// Losing the carrier ends the loop without hanging up: ReceiveLine returns what it has, and
// LinkStatus is the 0 from SioCarrier instead of the 13 of a finished line. A caller of
// ReceiveLine can tell the two apart by that.
TEST_F(LinkTest, ReceiveLineReturnsWhatCameBeforeTheCarrierWent) {
  OpenOnCom2();
  const std::uint64_t start = sim::ClockMs();
  sim::ReceiveAt(start + 100, "hal");
  sim::Line().carrier_drop_ms = static_cast<std::int64_t>(start + 5000);
  EXPECT_EQ(ReceiveLine(), "hal");
  EXPECT_EQ(Link.LinkStatus, 0);
  EXPECT_EQ(IndexOf(sim::Events(), "hangup"), sim::Events().size());

  EXPECT_EQ(ReceiveLine(), "");  // still gone: at once, empty
}

// --- The idle limit ------------------------------------------------------------

class LinkIdleTest : public LinkTest {
 protected:
  // Starts on a tick boundary so that tick counts read cleanly.
  std::uint32_t StartAtTick(std::uint32_t tick) {
    // Starting in the middle of a tick would make the milliseconds until a given tick depend on
    // the clock's position at the start.
    sim::SetClockMs(sim::MsOfDayAtTick(tick));
    EXPECT_EQ(sim::Ticks(), tick);
    return tick;
  }
  std::uint64_t MsAtTick(std::uint32_t tick) { return sim::MsOfDayAtTick(tick); }
};

// The test in ReceiveLine is "greater than", so tick start + 4320 is still allowed and start +
// 4321 is the first to hang up. Each pass waits one tick for a byte, so the limit is noticed on
// that very tick.
TEST_F(LinkIdleTest, HangsUpOneTickPastTheLimit) {
  OpenOnCom2();
  const std::uint32_t start = StartAtTick(sim::Ticks() + 1);
  sim::ReceiveAt(MsAtTick(start + 6000), "\r");  // ends a loop that never hangs up
  EXPECT_EQ(ExitCodeOf([] { ReceiveLine(); }), 0);
  EXPECT_EQ(sim::Ticks(), start + 4321);
  EXPECT_EQ(sim::Events(), (std::vector<std::string>{"hangup", "close 1"}));
  EXPECT_FALSE(sim::Line().dtr);
  EXPECT_TRUE(sim::Line().sent.empty());
  EXPECT_TRUE(sim::TranscriptLines().empty());
}

TEST_F(LinkIdleTest, ByteInTheLastTickOfTheLimitIsTaken) {
  OpenOnCom2();
  const std::uint32_t start = StartAtTick(sim::Ticks() + 1);
  // One millisecond before tick 4321 is still tick 4320, the last one allowed.
  sim::ReceiveAt(MsAtTick(start + 4321) - 1, "y\r");
  EXPECT_EQ(ExitCodeOf([] { EXPECT_EQ(ReceiveLine(), "y"); }), -1);
  EXPECT_EQ(sim::Ticks(), start + 4320);
  EXPECT_TRUE(sim::Events().empty());
}

TEST_F(LinkIdleTest, EveryByteRestartsTheIdleTime) {
  OpenOnCom2();
  const std::uint32_t start = StartAtTick(sim::Ticks() + 1);
  // A NUL adds nothing but is activity all the same.
  sim::ReceiveAt(MsAtTick(start + 4000), std::string("\0", 1));
  // Tick 8000 is past the limit counted from the start but only 4000 after the NUL. This byte
  // arrives in time only if the NUL restarted the count; the hang-up then follows 4321 ticks after
  // it, at 12321.
  sim::ReceiveAt(MsAtTick(start + 8000), "n");
  sim::ReceiveAt(MsAtTick(start + 14000), "\r");  // ends a loop that never hangs up
  EXPECT_EQ(ExitCodeOf([] { ReceiveLine(); }), 0);
  EXPECT_EQ(sim::Ticks(), start + 8000 + 4321);
  EXPECT_EQ(sim::Events(), (std::vector<std::string>{"hangup", "close 1"}));
}

TEST_F(LinkIdleTest, KeyRestartsTheIdleTime) {
  OpenOnCom2();
  const std::uint32_t start = StartAtTick(sim::Ticks() + 1);
  sim::PressKeysAt(MsAtTick(start + 3000), std::string("\0", 1));
  // Exactly 4320 ticks after the key and 7320 after the start. The key is a NUL, which adds
  // nothing to the line, so the result is empty, but it did restart the idle time.
  sim::ReceiveAt(MsAtTick(start + 3000 + 4320), "\r");
  EXPECT_EQ(ExitCodeOf([] { EXPECT_EQ(ReceiveLine(), ""); }), -1);
}

// The tick count starts again at 0 at midnight. ReceiveLine notices that the count is lower than
// the last activity and sets that to 0, so the 100 ticks waited before midnight are forgiven and
// the hang-up comes at tick 4321 of the new day.
TEST_F(LinkIdleTest, IdleTimeBeforeMidnightIsNotCounted) {
  OpenOnCom2();
  constexpr std::uint32_t LastTickOfDay = 1573041;
  StartAtTick(LastTickOfDay - 100);
  sim::ReceiveAt(sim::MsPerDay + MsAtTick(6000), "\r");  // ends a loop that never hangs up
  EXPECT_EQ(ExitCodeOf([] { ReceiveLine(); }), 0);
  EXPECT_GE(sim::ClockMs(), sim::MsPerDay);
  EXPECT_EQ(sim::Ticks(), 4321u);
  EXPECT_EQ(sim::Events(), (std::vector<std::string>{"hangup", "close 1"}));
}

TEST_F(LinkIdleTest, ByteAfterMidnightCountsFromTickZero) {
  OpenOnCom2();
  constexpr std::uint32_t LastTickOfDay = 1573041;
  StartAtTick(LastTickOfDay - 10);
  // The byte comes more than 4320 ticks after the wait began, but in tick 4320 of the new day, so
  // it's still taken.
  sim::ReceiveAt(sim::MsPerDay + MsAtTick(4321) - 1, "m\r");
  EXPECT_EQ(ExitCodeOf([] { EXPECT_EQ(ReceiveLine(), "m"); }), -1);
}

// --- A run without a line ------------------------------------------------------

TEST_F(LinkTest, LocalModeSendsNothingAndShowsTheEcho) {
  WriteDropFile("COM0:");
  OpenLink("C:\\BBS");
  ASSERT_TRUE(Link.LocalMode);
  SendString("abc");
  SendLine("def");
  // SendString and SendLine do nothing in a local run, not even on the screen; SendLineEcho is the
  // one that still shows its text.
  EXPECT_TRUE(sim::TranscriptLines().empty());
  SendLineEcho("Goodbye");
  EXPECT_EQ(sim::TranscriptLines(), std::vector<std::string>{"Goodbye"});
  EXPECT_EQ(TheScreen().column, 1);
  EXPECT_EQ(TheScreen().row, 2);
  // A local run has no carrier to lose, so it counts as present and ReceiveLine can keep waiting
  // for keys.
  EXPECT_TRUE(CarrierPresent());
  CloseLink();
  EXPECT_TRUE(sim::Line().sent.empty());
  EXPECT_EQ(IndexOf(sim::Events(), "open "), sim::Events().size());
  EXPECT_EQ(IndexOf(sim::Events(), "close "), sim::Events().size());
}

// The fixture's reset leaves Link in local mode, so no OpenLink is needed. The Backspace typed
// after "x" removes it, which gives "ay".
TEST_F(LinkTest, LocalModeReceiveLineReadsTypedKeys) {
  const std::uint64_t start = sim::ClockMs();
  sim::Receive("line bytes are not read\r");
  sim::PressKeysAt(start + 1500, "a");
  sim::PressKeysAt(start + 9000, "x\by\r");
  EXPECT_EQ(ReceiveLine(), "ay");
  EXPECT_GE(sim::ClockMs(), start + 9000);
  EXPECT_EQ(Link.LinkStatus, 13);
  // All 24 bytes, the CR included, are still waiting: a local run never reads the line.
  EXPECT_EQ(sim::Line().incoming.size(), 24u);
}

// Without a line the wait for a key sets the pace. It lasts 54 ms, just under a tick, so no tick
// is skipped and the limit is hit at exactly 4321 here too. There is neither DTR to drop nor a
// port to release, hence no events.
TEST_F(LinkTest, LocalModeHangUpEndsQuietly) {
  sim::SetClockMs(sim::MsOfDayAtTick(sim::Ticks() + 1));
  const std::uint32_t start = sim::Ticks();
  EXPECT_EQ(ExitCodeOf([] { ReceiveLine(); }), 0);
  EXPECT_EQ(sim::Ticks(), start + 4321);
  EXPECT_TRUE(sim::Events().empty());
}

// --- Hanging up ----------------------------------------------------------------

TEST_F(LinkTest, HangUpDropsDtrThenReleases) {
  OpenOnCom2();
  EXPECT_EQ(ExitCodeOf([] { HangUpAndExit(); }), 0);
  // DTR has to go first, while the port is still enabled. CloseLink alone leaves DTR up, so this
  // is what actually disconnects the caller.
  EXPECT_EQ(sim::Events(), (std::vector<std::string>{"hangup", "close 1"}));
  EXPECT_TRUE(sim::TranscriptLines().empty());
  EXPECT_TRUE(sim::Line().sent.empty());
}

}  // namespace
