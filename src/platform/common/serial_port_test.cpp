/*
 * Drives the port service on the simulated host and checks both its answers and what reached the
 * line. A test enables ports through Enable, makes its calls, then reads sim::Line for bytes and
 * counters, sim::Events for the order of things, and the simulated clock for waits. Bytes put on a
 * port are only collected at first, so a test that looks for them on the line must flush or call
 * an operation that sends. The port table is static in the service, so each case that needs a
 * fresh port starts with sim::Reset.
 */
#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"
#include "platform/speaker.h"

namespace {

// Outlives every test: the service keeps the pointer until the port is
// released, and sim::Reset releases only at the next test's start.
std::array<std::uint8_t, 128> ring;

// Has to agree with the length of `ring` above.
constexpr std::int16_t RingCode = 4;  // 2^(4+3) = 128 bytes

// The buffer goes first because SioReset refuses a port without one. The first refusal is handed
// back, so a caller sees which step failed by its code.
std::int16_t Enable(std::int16_t port) {
  const std::int16_t buffer = SioRxBuf(port, ring.data(), RingCode);
  if (buffer != 0) return buffer;
  return SioReset(port, KeepPortSettings);
}

class SerialPortTest : public ::testing::Test {
 protected:
  // Ports left enabled by the test before would make the next Enable answer AlreadyEnabled.
  void SetUp() override { sim::Reset(); }
};

struct PortOperation {
  // Also the key by which a test picks operations out of the list, so it must match the spelling
  // used there.
  const char* name;
  std::function<std::int16_t(std::int16_t port)> call;
};

// Every operation that takes a port, each called the way the door calls it.
const std::vector<PortOperation>& PortOperations() {
  static const std::vector<PortOperation> operations = {
      {"SioRxBuf", [](std::int16_t p) { return SioRxBuf(p, ring.data(), RingCode); }},
      {"SioReset", [](std::int16_t p) { return SioReset(p, KeepPortSettings); }},
      {"SioFlow", [](std::int16_t p) { return SioFlow(p, 240); }},
      {"SioPutByte", [](std::int16_t p) { return SioPutByte(p, 'A'); }},
      {"SioGetByte", [](std::int16_t p) { return SioGetByte(p, 1); }},
      {"SioCarrier", [](std::int16_t p) { return SioCarrier(p); }},
      {"SioSetDtr", [](std::int16_t p) { return SioSetDtr(p, 'C'); }},
      {"SioClose", [](std::int16_t p) { return SioClose(p); }},
  };
  return operations;
}

// -1 and 4 lie just outside the range, the other two are the ends of the 16-bit type.
TEST_F(SerialPortTest, PortsOutsideZeroToThreeAreBadOnEveryOperation) {
  for (const std::int16_t port :
       {std::int16_t{-1}, std::int16_t{4}, std::int16_t{-32768}, std::int16_t{32767}}) {
    for (const PortOperation& operation : PortOperations()) {
      sim::Reset();
      // Ports 0 and 3 are enabled as the neighbours of the bad numbers: a call that strayed onto
      // one of them would be able to send, drop DTR or close, and the checks below would see it.
      ASSERT_EQ(Enable(0), 0);
      ASSERT_EQ(Enable(3), 0);
      EXPECT_EQ(operation.call(port), SioCode::BadPort) << operation.name << " port " << port;
      EXPECT_EQ(sim::Line().sent, "") << operation.name << " port " << port;
      EXPECT_TRUE(sim::Line().dtr) << operation.name << " port " << port;
      EXPECT_EQ(sim::Line().closes, 0) << operation.name << " port " << port;
    }
  }
}

TEST_F(SerialPortTest, APortNotEnabledAnswersMinus2AndLeavesTheLineAlone) {
  const std::vector<std::string> needs_enabled = {"SioFlow",    "SioPutByte", "SioGetByte",
                                                  "SioCarrier", "SioSetDtr",  "SioClose"};
  for (const PortOperation& operation : PortOperations()) {
    // SioRxBuf and SioReset are passed over because they are meant to work on a port that is not
    // enabled yet. The comparison is by content, as one side is a std::string.
    if (std::find(needs_enabled.begin(), needs_enabled.end(), operation.name) ==
        needs_enabled.end()) {
      continue;
    }
    // Port 1 is enabled, port 2 has its buffer but was never reset, port 3
    // was enabled and closed again.
    sim::Reset();
    ASSERT_EQ(Enable(1), 0);
    ASSERT_EQ(SioRxBuf(2, ring.data(), RingCode), 0);
    ASSERT_EQ(Enable(3), 0);
    // SioClose puts back a fresh PortState, so port 3 has lost its buffer as well as its enabled
    // mark.
    ASSERT_EQ(SioClose(3), 0);
    // A waiting byte gives a stray SioGetByte something to take; the check that one byte is still
    // incoming would then fail.
    sim::Receive("z");
    // Taken after the setup, since opening and closing ports add events of their own. A call that
    // waited on the host would move the clock.
    const std::vector<std::string> events_before = sim::Events();
    const std::uint64_t clock_before = sim::ClockMs();
    for (const std::int16_t port : {std::int16_t{0}, std::int16_t{2}, std::int16_t{3}}) {
      EXPECT_EQ(operation.call(port), SioCode::NotEnabled) << operation.name << " port " << port;
    }
    EXPECT_EQ(sim::Events(), events_before) << operation.name;
    EXPECT_EQ(sim::ClockMs(), clock_before) << operation.name;
    EXPECT_EQ(sim::Line().sent, "") << operation.name;
    EXPECT_TRUE(sim::Line().dtr) << operation.name;
    EXPECT_FALSE(sim::Line().flow) << operation.name;
    EXPECT_EQ(sim::Line().incoming.size(), 1u) << operation.name;
    // The enabled port still works.
    EXPECT_GT(SioCarrier(1), 0) << operation.name;
  }
}

TEST_F(SerialPortTest, ResetWithoutABufferAnswersMinus3) {
  EXPECT_EQ(SioReset(1, KeepPortSettings), SioCode::NoBuffer);
  // The buffer is checked before the host is asked, so the line was never opened.
  EXPECT_EQ(sim::Line().opens, 0);
  EXPECT_EQ(SioCarrier(1), SioCode::NotEnabled);
  // A buffer on another port does not count.
  ASSERT_EQ(SioRxBuf(0, ring.data(), RingCode), 0);
  EXPECT_EQ(SioReset(1, KeepPortSettings), SioCode::NoBuffer);
}

// The second SioReset is turned away before it reaches HostLineOpen, and the state of the port
// that is already running stays as it was.
TEST_F(SerialPortTest, EnablingTwiceAnswersMinus15AndKeepsThePortOpenOnce) {
  ASSERT_EQ(Enable(1), 0);
  EXPECT_EQ(SioReset(1, KeepPortSettings), SioCode::AlreadyEnabled);
  EXPECT_EQ(sim::Line().opens, 1);
  EXPECT_EQ(sim::Line().closes, 0);
  EXPECT_GT(SioCarrier(1), 0);
}

TEST_F(SerialPortTest, BufferSizeCodesRunFromZeroToTwelve) {
  const struct {
    std::int16_t code;
    std::int16_t result;
  } cases[] = {
      {0, 0}, {4, 0}, {12, 0}, {-1, SioCode::BadBufferCode}, {13, SioCode::BadBufferCode},
  };
  for (const auto& c : cases) {
    // Without this, the buffer accepted in one case would still be attached in the next, and the
    // refused codes could not show NoBuffer.
    sim::Reset();
    // SioRxBuf checks the size code but stores only the pointer, so the 128-byte ring can be
    // passed with every code.
    EXPECT_EQ(SioRxBuf(1, ring.data(), c.code), c.result) << "size code " << c.code;
    // A refused buffer is not attached: the port still has none.
    const std::int16_t expected_reset = c.result == 0 ? 0 : SioCode::NoBuffer;
    EXPECT_EQ(SioReset(1, KeepPortSettings), expected_reset) << "size code " << c.code;
  }
}

// The range check sits before HostLineOpen, so a refused code leaves the count of opens at 0 and
// the port disabled.
TEST_F(SerialPortTest, BaudCodesRunFromZeroToNineOrKeepTheHostsSettings) {
  const struct {
    std::int16_t code;
    std::int16_t result;
  } cases[] = {
      {KeepPortSettings, 0},
      {0, 0},
      {9, 0},
      {10, SioCode::BadBaudCode},
      {-2, SioCode::BadBaudCode},
      {32767, SioCode::BadBaudCode},
  };
  for (const auto& c : cases) {
    sim::Reset();
    ASSERT_EQ(SioRxBuf(1, ring.data(), RingCode), 0);
    EXPECT_EQ(SioReset(1, c.code), c.result) << "baud code " << c.code;
    const bool enabled = c.result == 0;
    EXPECT_EQ(sim::Line().opens, enabled ? 1 : 0) << "baud code " << c.code;
    EXPECT_EQ(SioCarrier(1), enabled ? 1 : SioCode::NotEnabled) << "baud code " << c.code;
  }
}

TEST_F(SerialPortTest, ALineThatCannotBeOpenedAnswersMinus14AndStaysDisabled) {
  sim::Line().can_open = false;
  ASSERT_EQ(SioRxBuf(1, ring.data(), RingCode), 0);
  // SioReset passes on the host's negative answer and marks the port enabled only after a
  // successful open.
  EXPECT_EQ(SioReset(1, KeepPortSettings), SioCode::NoUart);
  EXPECT_EQ(SioCarrier(1), SioCode::NotEnabled);
  EXPECT_EQ(SioClose(1), SioCode::NotEnabled);
  EXPECT_EQ(sim::Line().closes, 0);
  // Not half enabled: once the line can be opened, the port enables.
  sim::Line().can_open = true;
  // The buffer from the first attempt is still attached, so SioReset can be repeated without
  // another SioRxBuf.
  EXPECT_EQ(SioReset(1, KeepPortSettings), 0);
  EXPECT_EQ(sim::Line().open_port, 1);
}

TEST_F(SerialPortTest, DtrCommandsDropRaiseAndReadInEitherCase) {
  const struct {
    char command;
    std::int16_t result;
    // The line starts with DTR up, so the reading and the refused commands must leave it true.
    bool dtr_after;
    bool hangup;
  } cases[] = {
      {'c', 0, false, true},
      {'C', 0, false, true},
      {'s', 0, true, false},
      {'S', 0, true, false},
      {'r', 1, true, false},
      {'R', 1, true, false},
      {'x', SioCode::BadDtrCommand, true, false},
      {'\0', SioCode::BadDtrCommand, true, false},
      {'D', SioCode::BadDtrCommand, true, false},
  };
  for (const auto& c : cases) {
    sim::Reset();
    ASSERT_EQ(Enable(1), 0);
    EXPECT_EQ(SioSetDtr(1, c.command), c.result) << "command '" << c.command << "'";
    EXPECT_EQ(sim::Line().dtr, c.dtr_after) << "command '" << c.command << "'";
    // An index below the number of events means that "hangup" was found; only a drop of DTR may
    // cause it.
    EXPECT_EQ(sim::IndexOf(sim::Events(), "hangup") < sim::Events().size(), c.hangup)
        << "command '" << c.command << "'";
  }
}

// The answer to 'R' comes from the line each time and is 1 for raised and 0 for dropped, so here 0
// is a state and not just success.
TEST_F(SerialPortTest, ReadingDtrFollowsDropAndRaise) {
  ASSERT_EQ(Enable(1), 0);
  EXPECT_EQ(SioSetDtr(1, 'R'), 1);
  ASSERT_EQ(SioSetDtr(1, 'C'), 0);
  EXPECT_EQ(SioSetDtr(1, 'r'), 0);
  ASSERT_EQ(SioSetDtr(1, 's'), 0);
  EXPECT_EQ(SioSetDtr(1, 'R'), 1);
}

TEST_F(SerialPortTest, CloseReleasesThePortOnceAndLeavesDtrUp) {
  ASSERT_EQ(Enable(1), 0);
  EXPECT_EQ(SioClose(1), 0);
  EXPECT_EQ(sim::Line().closes, 1);
  EXPECT_EQ(sim::Line().open_port, -1);
  EXPECT_TRUE(sim::Line().dtr);
  // The exact list also shows that closing causes no hangup between the two events.
  EXPECT_EQ(sim::Events(), (std::vector<std::string>{"open 1", "close 1"}));
  // The first close cleared the port's state, so the second is refused before it reaches the host
  // and the count of closes stays at 1.
  EXPECT_EQ(SioClose(1), SioCode::NotEnabled);
  EXPECT_EQ(SioPutByte(1, 'A'), SioCode::NotEnabled);
  EXPECT_EQ(sim::Line().closes, 1);
}

// SioClose does not touch DTR in either direction: a door that hung up stays hung up.
TEST_F(SerialPortTest, CloseAfterADroppedDtrKeepsItDropped) {
  ASSERT_EQ(Enable(1), 0);
  ASSERT_EQ(SioSetDtr(1, 'C'), 0);
  EXPECT_EQ(SioClose(1), 0);
  EXPECT_FALSE(sim::Line().dtr);
}

TEST_F(SerialPortTest, ReleaseAllClosesOnlyTheEnabledPorts) {
  ASSERT_EQ(Enable(0), 0);
  ASSERT_EQ(Enable(2), 0);
  // Port 3 has only a buffer and port 1 is already closed again, so neither may produce a close.
  ASSERT_EQ(SioRxBuf(3, ring.data(), RingCode), 0);
  ASSERT_EQ(Enable(1), 0);
  ASSERT_EQ(SioClose(1), 0);
  // Drops the opens and the close of the setup, leaving only what the release does. It walks the
  // ports upwards, hence "close 0" before "close 2".
  sim::Events().clear();
  SioReleaseAll();
  EXPECT_EQ(sim::Events(), (std::vector<std::string>{"close 0", "close 2"}));
  for (std::int16_t port = 0; port < 4; ++port) {
    EXPECT_EQ(SioCarrier(port), SioCode::NotEnabled) << "port " << port;
  }
  // Nothing is left to release.
  SioReleaseAll();
  EXPECT_EQ(sim::Events().size(), 2u);
}

TEST_F(SerialPortTest, GetByteGivesTheBytesOldestFirst) {
  ASSERT_EQ(Enable(1), 0);
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  sim::Receive(std::string("A\x00\x7F\x80\xFF", 5));
  // Bytes must come back as 0 to 255. If 0xFF were sign-extended it would read -1, the same as
  // Timeout.
  const std::int16_t expected[] = {'A', 0, 0x7F, 0x80, 0xFF, SioCode::Timeout};
  for (const std::int16_t byte : expected) EXPECT_EQ(SioGetByte(1, 0), byte);
}

TEST_F(SerialPortTest, GetByteWaitsTheGivenTicksOnTheClockThenAnswersMinus1) {
  ASSERT_EQ(Enable(1), 0);
  for (const std::int16_t ticks : {std::int16_t{1}, std::int16_t{18}, std::int16_t{4320}}) {
    const std::uint32_t before = sim::Ticks();
    EXPECT_EQ(SioGetByte(1, ticks), SioCode::Timeout) << ticks << " ticks";
    // The wait must be exact on the simulated clock, neither a tick short nor a tick long.
    EXPECT_EQ(sim::Ticks() - before, static_cast<std::uint32_t>(ticks)) << ticks << " ticks";
  }
}

TEST_F(SerialPortTest, GetByteTakesAByteThatArrivesWithinTheWait) {
  ASSERT_EQ(Enable(1), 0);
  const std::uint64_t arrival_ms = sim::ClockMs() + 500;  // about 9 ticks
  sim::ReceiveAt(arrival_ms, "z");
  // Five ticks are about 275 ms, so this wait ends before the byte arrives at 500 ms. The next one
  // may last 18 ticks, about 989 ms, and must stop at the arrival instead of running to its end.
  EXPECT_EQ(SioGetByte(1, 5), SioCode::Timeout);
  EXPECT_EQ(SioGetByte(1, 18), 'z');
  EXPECT_EQ(sim::ClockMs(), arrival_ms);
}

TEST_F(SerialPortTest, PutByteSendsEveryByteInOrder) {
  ASSERT_EQ(Enable(1), 0);
  for (const std::uint8_t byte :
       {std::uint8_t{'!'}, std::uint8_t{0}, std::uint8_t{0x1B}, std::uint8_t{0xFF}}) {
    EXPECT_EQ(SioPutByte(1, byte), 0) << "byte " << int{byte};
  }
  EXPECT_EQ(sim::Line().sent, "") << "collected until a flush";
  EXPECT_EQ(SioFlush(1), 0);
  // `writes` holds one entry for each write to the line, so a single string shows that the four
  // bytes went out together. The length 4 keeps the zero byte in it.
  EXPECT_EQ(sim::Line().writes, std::vector<std::string>{std::string("!\x00\x1B\xFF", 4)});
  EXPECT_EQ(SioFlush(1), 0);
  EXPECT_EQ(sim::Line().writes.size(), 1u) << "nothing collected, nothing written";
}

TEST_F(SerialPortTest, AFullCollectionGoesOutByItself) {
  ASSERT_EQ(Enable(1), 0);
  // Runs one time more than the buffer holds. Filling the last place sends nothing yet; the extra
  // byte finds the buffer full, sends it, and is then collected as the first of the next batch.
  for (int i = 0; i <= OutputBufferBytes; ++i) {
    ASSERT_EQ(SioPutByte(1, static_cast<std::uint8_t>(i)), 0) << i;
  }
  ASSERT_EQ(sim::Line().writes.size(), 1u);
  EXPECT_EQ(sim::Line().writes[0].size(), static_cast<std::size_t>(OutputBufferBytes));
  EXPECT_EQ(SioFlush(1), 0);
  ASSERT_EQ(sim::Line().writes.size(), 2u);
  // The byte left over is the last value of i, cut to 8 bits by the cast in the loop.
  EXPECT_EQ(sim::Line().writes[1], std::string(1, static_cast<char>(OutputBufferBytes % 256)));
}

// Every operation that turns from sending to something else puts the
// collected bytes on the line first, and only then does its own part.
TEST_F(SerialPortTest, WhatIsCollectedGoesOutBeforeTheNextOtherOperation) {
  const struct {
    const char* operation;
    std::function<void()> run;
    // nullptr for an operation that leaves no event to compare with; then only the write itself is
    // checked.
    const char* own_event;  // what the operation does itself, if it shows
  } cases[] = {
      {"SioGetByte", [] { SioGetByte(1, 1); }, nullptr},
      {"SioCarrier", [] { SioCarrier(1); }, nullptr},
      {"SioClose", [] { SioClose(1); }, "close 1"},
      {"SioReleaseAll", [] { SioReleaseAll(); }, "close 1"},
      {"SioSuspendAll", [] { SioSuspendAll(); }, "suspend"},
      {"Delay", [] { Delay(100); }, "delay 100"},
  };
  for (const auto& c : cases) {
    sim::Reset();
    ASSERT_EQ(Enable(1), 0);
    for (const char byte : std::string("burst")) ASSERT_EQ(SioPutByte(1, byte), 0);
    c.run();
    EXPECT_EQ(sim::Line().writes, std::vector<std::string>{"burst"}) << c.operation;
    // The number in the event is the count of bytes written, 5 for "burst".
    const std::size_t write_at = sim::IndexOf(sim::Events(), "write 5");
    EXPECT_LT(write_at, sim::Events().size()) << c.operation;
    if (c.own_event != nullptr) {
      EXPECT_LT(write_at, sim::IndexOf(sim::Events(), c.own_event)) << c.operation;
    }
  }
}

// A sending that fails inside another operation cannot be its answer: the
// port keeps it for its next SioPutByte or SioFlush, whose byte is dropped.
TEST_F(SerialPortTest, AFailureMetBeforeAnotherOperationIsAnsweredByTheNextSend) {
  for (const bool by_flush : {false, true}) {
    sim::Reset();
    ASSERT_EQ(Enable(1), 0);
    ASSERT_EQ(SioPutByte(1, 'a'), 0);
    // With CTS down, SioCarrier's sending of 'a' times out. The byte is lost and the failure kept,
    // while the carrier is still answered as present.
    sim::Line().cts = false;
    EXPECT_GT(SioCarrier(1), 0);
    sim::Line().cts = true;
    if (by_flush) {
      EXPECT_EQ(SioFlush(1), SioCode::Timeout);
    } else {
      // The put hands back the kept failure and drops 'b'; a flush in its place has nothing to
      // send and only hands the failure back. Either way it is cleared, so 'c' is accepted and is
      // the only byte to reach the line.
      EXPECT_EQ(SioPutByte(1, 'b'), SioCode::Timeout);
    }
    EXPECT_EQ(SioPutByte(1, 'c'), 0) << "answered once";
    EXPECT_EQ(SioFlush(1), 0);
    EXPECT_EQ(sim::Line().sent, "c") << (by_flush ? "flush" : "put");
  }
}

// A write to a line without carrier does not count as failed, so no Timeout is kept. The loss is
// learned from SioCarrier instead, and the door does not sit out a wait for each batch.
TEST_F(SerialPortTest, BytesForALineThatHungUpAreDroppedWithoutFailure) {
  ASSERT_EQ(Enable(1), 0);
  sim::Line().carrier = false;
  for (const char byte : std::string("bye")) EXPECT_EQ(SioPutByte(1, byte), 0);
  EXPECT_EQ(SioFlush(1), 0);
  EXPECT_TRUE(sim::Line().sent.empty());
}

TEST_F(SerialPortTest, ABlockedByteWaitsTheFlowTicksOrElse240) {
  const struct {
    std::int16_t flow_ticks;  // 0: SioFlow not called
    // Without SioFlow the stored wait is 0, which the service replaces by its default of 240
    // ticks.
    std::uint32_t waited_ticks;
  } cases[] = {{0, 240}, {36, 36}, {240, 240}, {1000, 1000}};
  for (const auto& c : cases) {
    sim::Reset();
    ASSERT_EQ(Enable(1), 0);
    if (c.flow_ticks > 0) {
      ASSERT_EQ(SioFlow(1, c.flow_ticks), 0);
      EXPECT_TRUE(sim::Line().flow);
    }
    sim::Line().cts = false;
    const std::uint32_t before = sim::Ticks();
    // The put succeeds at once because it only collects the byte; the whole wait falls into the
    // flush that follows.
    EXPECT_EQ(SioPutByte(1, 'A'), 0) << "flow " << c.flow_ticks;
    EXPECT_EQ(SioFlush(1), SioCode::Timeout) << "flow " << c.flow_ticks;
    EXPECT_EQ(sim::Ticks() - before, c.waited_ticks) << "flow " << c.flow_ticks;
    EXPECT_EQ(sim::Line().sent, "") << "flow " << c.flow_ticks;
  }
}

// Zero means that the carrier is gone, while negative answers are error codes, so a caller has to
// tell the two apart.
TEST_F(SerialPortTest, CarrierIsPositiveWithTheFarEndAndZeroWithout) {
  ASSERT_EQ(Enable(1), 0);
  EXPECT_GT(SioCarrier(1), 0);
  sim::Line().carrier = false;
  EXPECT_EQ(SioCarrier(1), 0);
}

TEST_F(SerialPortTest, SuspendAndResumeReachEachEnabledPortOnce) {
  ASSERT_EQ(Enable(1), 0);
  // Port 2 has a buffer but is not enabled, so it must be passed over.
  ASSERT_EQ(SioRxBuf(2, ring.data(), RingCode), 0);
  sim::Events().clear();
  SioSuspendAll();
  // The port remembers that it is suspended, so the second call does nothing; the same mark, once
  // cleared, stops the second resume.
  SioSuspendAll();
  SioResumeAll();
  SioResumeAll();
  EXPECT_EQ(sim::Events(), (std::vector<std::string>{"suspend", "resume"}));
  EXPECT_GT(SioCarrier(1), 0);
}

// Needs no fixture, as the text depends on the code alone. Zero and positive codes share one text
// because such answers are results, a received byte for instance. -17 is the first code past the
// list.
TEST(SioErrorMessage, GivesEachCodesText) {
  const struct {
    std::int16_t code;
    const char* text;
  } cases[] = {
      {0, "No error."},
      {5, "No error."},
      {32767, "No error."},
      {-1, "Timeout waiting for I/O."},
      {-2, "Port not enabled. Call SioReset first."},
      {-3, "No buffer available. Call SioRxBuf first."},
      {-4, "Bad port. Expect 0 to 3."},
      {-5, "Expecting 'S', 'C', or 'R' as 2nd argument."},
      {-6, "Expecting 'A', 'C', or 'D' as 2nd argument."},
      {-7, "Bad parity code. Expect 0 to 7."},
      {-8, "Bad stop bits code. Expect 0 or 1."},
      {-9, "Bad wordlength code. Expect 0 to 3."},
      {-10, "Bad buffer size code. Expect 0 to 12."},
      {-11, "Bad baud rate code specified. Expect 0 to 9."},
      {-12, "LOOPBACK test fails."},
      {-13, "UART undefined."},
      {-14, "Bad or missing UART."},
      {-15, "Port already enabled."},
      {-16, "Cannot enable both COM1 & COM3 or COM2 & COM4"},
      {-17, "No such error code."},
      {-300, "No such error code."},
      {-32768, "No such error code."},
  };
  for (const auto& c : cases) EXPECT_EQ(SioErrorMessage(c.code), c.text) << "code " << c.code;
}

TEST_F(SerialPortTest, ErrorTextWritesTheTextAndALineEnd) {
  // Starts at column 1 of row 3, so the line end must leave the cursor at column 1 of row 4.
  MoveCursor(1, 3);
  EXPECT_EQ(SioErrorText(-4), 0);
  EXPECT_EQ(sim::ScreenText(1, 3, 24), "Bad port. Expect 0 to 3.");
  EXPECT_EQ(TheScreen().column, 1);
  EXPECT_EQ(TheScreen().row, 4);
  // The return value is 0 whatever the code, known or not.
  EXPECT_EQ(SioErrorText(7), 0);
  EXPECT_EQ(SioErrorText(-99), 0);
  EXPECT_EQ(sim::TranscriptLines(), (std::vector<std::string>{"Bad port. Expect 0 to 3.",
                                                              "No error.", "No such error code."}));
}

TEST_F(SerialPortTest, TicksCountFromLocalMidnight) {
  EXPECT_EQ(SioTicks(), 524347u);  // 08:00:00 at 18.2065 ticks a second
  // One second into the next day: 18.2 ticks, cut to 18. The count starts again at midnight
  // instead of running on from the day before.
  sim::SetClockMs(sim::MsPerDay + 1000);
  EXPECT_EQ(SioTicks(), 18u);
}

}  // namespace
