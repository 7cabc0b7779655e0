// Whole visits of a RIPscrip caller, from the main sequence's first step to
// its last, against the simulated line and a temporary drive C:.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "control/closing_screens.h"
#include "control/door_test_support.h"
#include "control/main_sequence.h"
#include "icons/icons.h"
#include "icons/icons_test_support.h"
#include "link/serial_link.h"
#include "local/local_console.h"
#include "platform/program.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"
#include "platform/sim/temp_drive.h"
#include "rip/rip_bytes_test_support.h"

namespace {

using door_test::GoodbyeBytes;
using icons_test::AllUpToDateLines;
using icons_test::LoadingLines;
using icons_test::OfferLines;
using icons_test::TransferLines;
using rip_test::DetectionBytes;
using rip_test::TitleSceneBytes;
using sim::ScreenText;

// --- What the caller receives, spelled out ---------------------------------------

const std::string ProcessingArrow =
    "!|B0C1IHC2P\r\n"
    "!|@2F1HProcessing - ARROW.ICN\r\n"
    "!|1F030000ARROW.ICN\r\n";
const std::string ProcessingButton =
    "!|B0C1IHC2P\r\n"
    "!|@2F1HProcessing - BUTTON.ICN\r\n"
    "!|1F030000BUTTON.ICN\r\n";
const std::string ProcessingClock =
    "!|B0C1IHC2P\r\n"
    "!|@2F1HProcessing - CLOCK.ICN\r\n"
    "!|1F030000CLOCK.ICN\r\n";

// The part of the sent bytes that each test here expects first, whether or not the drive holds
// icons.
const std::string Opening = DetectionBytes + TitleSceneBytes + "!|w0000000011" + LoadingLines;
// The three icons come in name order, and an icon already up to date on the caller's side is still
// announced and drawn, so BUTTON belongs here even when it is not sent.
const std::string ThreeIcons = ProcessingArrow + ProcessingButton + ProcessingClock;

// --- The visit -------------------------------------------------------------------

class VisitTest : public door_test::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    LayOutBbs("COM2:");
    // The accepted visit expects this exact path as the program that gets run, with the transfer
    // command behind /c in its tail.
    setenv("COMSPEC", "C:\\BIN\\QU_SHELL.EXE", 1);
    terminal_.Attach();
    // The list file is gone by the end of the visit, so its content has to be captured while the
    // simulated program runs. The 0 is that run's result.
    sim::OnRun([this](const sim::ProgramRun&) {
      list_seen_ = drive.Read("ICONS/QU_VYSE.LST");
      return 0;
    });
  }
  // The environment belongs to the whole process, so the variable would otherwise stay set for
  // later tests.
  void TearDown() override { unsetenv("COMSPEC"); }

  // The caller lacks ARROW, holds BUTTON as it is and an older CLOCK.
  void LayOutThreeIcons() {
    drive.MakeDir("ICONS");
    drive.Write("ICONS/ARROW.ICN", std::string(10, 'a'));
    drive.SetTime("ICONS/ARROW.ICN", {1996, 1, 1, 0, 0, 0});
    drive.Write("ICONS/BUTTON.ICN", std::string(54, 'b'));
    drive.SetTime("ICONS/BUTTON.ICN", {1995, 2, 3, 14, 5, 36});
    drive.Write("ICONS/CLOCK.ICN", std::string(120, 'c'));
    drive.SetTime("ICONS/CLOCK.ICN", {2005, 6, 7, 8, 9, 10});
    // A reply carries the size, the date as month/day/year and the time. BUTTON's 54 bytes and
    // 02/03/95 14:05:36 match the file exactly. CLOCK's 120 bytes match too, but its year is 04
    // against 2005 on the drive, so the date alone makes it out of date. ARROW has no entry, which
    // stands for an icon the caller lacks.
    terminal_.replies = {{"BUTTON.ICN", "1.54.02/03/95.14:05:36"},
                         {"CLOCK.ICN", "1.120.06/07/04.08:09:10"}};
  }

  // Drive contents and terminal replies must be set up before this call, since the whole visit
  // runs inside it.
  int Visit() { return RunProgram(RunMainSequence); }

  void ExpectThanksOnTheLocalScreen() {
    // The text is 29 characters long, so it fills columns 5 to 33 of row 8, the same cells whose
    // colour is checked below.
    EXPECT_EQ(ScreenText(5, 8, 29), "Thanks for using Quorant Vyse");
    for (int column = 5; column < 5 + 29; ++column) {
      EXPECT_EQ(ScreenAttr(column, 8), FramedAttr) << "column " << column;
    }
    EXPECT_EQ(TextAttribute(), FramedAttr);
    // The prompt row is blank again.
    EXPECT_EQ(ScreenText(20, 20, 39), std::string(39, ' '));
    // The thanks text has no line end, yet the run's end writes it out.
    ASSERT_FALSE(sim::TranscriptLines().empty());
    EXPECT_EQ(sim::TranscriptLines().back(), "Thanks for using Quorant Vyse");
  }

  void ExpectAllUpToDateWithoutIcons();

  // Only a delay of exactly 2000 is ruled out, the one that the all-up-to-date visit makes once.
  void ExpectNoDelay() {
    for (const std::string& event : sim::Events()) EXPECT_NE(event, "delay 2000");
  }

  icons_test::Terminal terminal_;
  // Filled by the run hook from SetUp, so it stays empty in a visit that runs no program.
  std::string list_seen_;
};

TEST_F(VisitTest, AcceptedUpdateSendsTheOutOfDateIcons) {
  LayOutThreeIcons();
  EXPECT_EQ(Visit(), 0);

  EXPECT_EQ(sim::Line().sent, Opening + ThreeIcons + OfferLines + TransferLines + GoodbyeBytes);
  // This has to be an ASSERT, because the next lines index the first run.
  ASSERT_EQ(sim::Runs().size(), 1u);
  EXPECT_EQ(sim::Runs()[0].program, "C:\\BIN\\QU_SHELL.EXE");
  EXPECT_EQ(sim::Runs()[0].tail, "/c qu_send 2 @C:\\ICONS\\QU_VYSE.LST");
  // BUTTON is absent because its reply matched the file. The other two appear with full DOS paths,
  // one per CR LF line.
  EXPECT_EQ(list_seen_, "C:\\ICONS\\ARROW.ICN\r\nC:\\ICONS\\CLOCK.ICN\r\n");
  EXPECT_FALSE(drive.Exists("ICONS/QU_VYSE.LST"));
  ExpectThanksOnTheLocalScreen();
  ExpectNoDelay();
  // The caller stays connected: the line is released without a hang-up.
  EXPECT_TRUE(sim::Line().dtr);
  EXPECT_EQ(sim::Line().closes, 1);
}

// Only the terminal's line end differs from the accepted visit, and the expected bytes and list
// are the same, so a CR LF after a reply must not upset its comparison or the answer to the offer.
TEST_F(VisitTest, CrLfTerminalStillGetsTheUpdate) {
  LayOutThreeIcons();
  terminal_.line_end = "\r\n";
  EXPECT_EQ(Visit(), 0);

  EXPECT_EQ(sim::Line().sent, Opening + ThreeIcons + OfferLines + TransferLines + GoodbyeBytes);
  ASSERT_EQ(sim::Runs().size(), 1u);
  EXPECT_EQ(sim::Runs()[0].tail, "/c qu_send 2 @C:\\ICONS\\QU_VYSE.LST");
  EXPECT_EQ(list_seen_, "C:\\ICONS\\ARROW.ICN\r\nC:\\ICONS\\CLOCK.ICN\r\n");
  EXPECT_FALSE(drive.Exists("ICONS/QU_VYSE.LST"));
  ExpectThanksOnTheLocalScreen();
}

TEST_F(VisitTest, SkippedUpdateGoesStraightToTheThanks) {
  LayOutThreeIcons();
  // With this answer the goodbye follows the offer directly: no transfer lines, no program run and
  // no list left behind.
  terminal_.offer_answer = "s";
  EXPECT_EQ(Visit(), 0);

  EXPECT_EQ(sim::Line().sent, Opening + ThreeIcons + OfferLines + GoodbyeBytes);
  EXPECT_TRUE(sim::Runs().empty());
  EXPECT_FALSE(drive.Exists("ICONS/QU_VYSE.LST"));
  ExpectThanksOnTheLocalScreen();
  ExpectNoDelay();
}

TEST_F(VisitTest, AllCurrentIconsNeedNoOffer) {
  LayOutThreeIcons();
  // These replies now match the files, 10 bytes at midnight on 01/01/96 and CLOCK with year 05, so
  // all three icons are current and the offer is replaced by the all-up-to-date lines.
  terminal_.replies["ARROW.ICN"] = "1.10.01/01/96.00:00:00";
  terminal_.replies["CLOCK.ICN"] = "1.120.06/07/05.08:09:10";
  EXPECT_EQ(Visit(), 0);

  EXPECT_EQ(sim::Line().sent, Opening + ThreeIcons + AllUpToDateLines + GoodbyeBytes);
  EXPECT_TRUE(sim::Runs().empty());
  int delays = 0;
  // The comparison adds 1 for each matching event, so the check below demands exactly one such
  // pause.
  for (const std::string& event : sim::Events()) delays += event == "delay 2000";
  EXPECT_EQ(delays, 1);
  ExpectThanksOnTheLocalScreen();
}

// The loading lines inside Opening are still sent, but with no icon to compare the terminal is
// never queried.
void VisitTest::ExpectAllUpToDateWithoutIcons() {
  EXPECT_EQ(Visit(), 0);
  EXPECT_EQ(sim::Line().sent, Opening + AllUpToDateLines + GoodbyeBytes);
  EXPECT_TRUE(terminal_.queries.empty());
  EXPECT_TRUE(sim::Runs().empty());
  ExpectThanksOnTheLocalScreen();
}

TEST_F(VisitTest, EmptyIconDirectoryIsAllUpToDate) {
  drive.MakeDir("ICONS");
  // A file without the ICN extension must not be announced or queried.
  drive.Write("ICONS/README.TXT", "no icons here");
  ExpectAllUpToDateWithoutIcons();
}

TEST_F(VisitTest, MissingIconDirectoryIsAllUpToDate) {
  // Guards the premise of the test: had the fixture created the directory, this would merely
  // repeat the empty-directory case.
  ASSERT_FALSE(drive.Exists("ICONS"));
  ExpectAllUpToDateWithoutIcons();
}

}  // namespace
