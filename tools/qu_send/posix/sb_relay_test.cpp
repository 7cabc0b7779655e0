#include "qu_send/posix/sb_relay.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// sb's messages go on as qu_send's ("qu_send: sb: ..."): never with sb's own
// name twice, never as an empty line, whatever sb managed to write.
TEST(SbMessageText, SaysWhatSbSaidOnceAndNothingOfAnEmptyLine) {
  const struct {
    std::string line;
    std::string said;
  } cases[] = {
      {"sb: caught signal 15; exiting", "caught signal 15; exiting"},
      {"\rsb: Transfer incomplete\r", "Transfer incomplete"},
      {"Sending A.ICN, 1 blocks: Give your local XMODEM receive command now.",
       "Sending A.ICN, 1 blocks: Give your local XMODEM receive command now."},
      // Stopped while it wrote: its name, and no more.
      {"sb: ", ""},
      {"sb:", ""},
      {"\r\r", ""},
      {"", ""},
      {"sbx: odd", "sbx: odd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SbMessageText(c.line), c.said) << c.line;
  }
}

}  // namespace
