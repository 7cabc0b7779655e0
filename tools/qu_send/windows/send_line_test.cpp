// qu_send.exe's line over a socket handed down as a BBS hands one
// (QU_COM2=socket:N), the far end a loopback connection in this process.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <string>

#include "platform/windows/socket_pair_test_support.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_host.h"
#include "qu_send/send_host.h"

namespace {

// A stop cuts every other wait for the line short, but the terminal that
// waits in its receive is still let out of it: the cancel after the stop
// goes on the line.
TEST(WindowsSendLine, TheCancelAfterAStopStillGoesOnTheLine) {
  windows_test::SocketPair pair;
  SetEnvValue("QU_COM2", "socket:" + std::to_string(pair.bbs));
  StartStopHandling();
  std::string error;
  ASSERT_TRUE(OpenSendLine(2, error)) << error;
  RequestStop();
  CancelOnSendLine(true);
  EXPECT_EQ(pair.Receive(16), "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b");
  CloseSendLine();
  StartStopHandling();
  ClearEnvValue("QU_COM2");
}

}  // namespace
