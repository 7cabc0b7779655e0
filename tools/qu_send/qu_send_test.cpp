/*
 * Checks which command lines ReadSendArguments takes, and what it reads from them, with one table
 * of arguments and expected results.
 */
#include "qu_send.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ReadSendArguments, TakesAPortAndAListFileOrAnOptionAlone) {
  using Ask = SendArguments::Ask;
  struct Case {
    std::vector<std::string> args;
    Ask ask;
    int port;
    std::string list_dos_path;
  };
  // Only the first '@' is taken off, so "@@" names the list "@". "22" fails on its length, before
  // its digits are looked at.
  const Case cases[] = {
      {{"2", "@C:\\ICONS\\QU_VYSE.LST"}, Ask::Send, 2, "C:\\ICONS\\QU_VYSE.LST"},
      {{"1", "@X"}, Ask::Send, 1, "X"},
      {{"4", "@@"}, Ask::Send, 4, "@"},
      {{"--version"}, Ask::Version, 0, ""},
      {{"--help"}, Ask::Help, 0, ""},
      {{"--version", "2"}, Ask::Wrong, 0, ""},
      {{"--help", "2", "@X"}, Ask::Wrong, 0, ""},
      {{"--VERSION"}, Ask::Wrong, 0, ""},
      {{"-h"}, Ask::Wrong, 0, ""},
      {{"0", "@X"}, Ask::Wrong, 0, ""},
      {{"5", "@X"}, Ask::Wrong, 0, ""},
      {{"22", "@X"}, Ask::Wrong, 0, ""},
      {{"", "@X"}, Ask::Wrong, 0, ""},
      {{"2", "C:\\ICONS\\QU_VYSE.LST"}, Ask::Wrong, 0, ""},
      {{"2", "@"}, Ask::Wrong, 0, ""},
      {{"2"}, Ask::Wrong, 0, ""},
      {{"2", "@X", "3"}, Ask::Wrong, 0, ""},
      {{}, Ask::Wrong, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"qu_send"};
    std::string shown;
    for (const std::string& arg : c.args) {
      argv.push_back(arg.c_str());
      shown += "'" + arg + "' ";
    }
    const SendArguments read = ReadSendArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(read.ask, c.ask) << shown;
    // Port and path count only for Send. For "2" with a bare "@", the port is already stored as 2
    // when the empty name makes the whole Wrong, so the table's 0 would not match.
    if (c.ask != Ask::Send) continue;
    EXPECT_EQ(read.port, c.port) << shown;
    EXPECT_EQ(read.list_dos_path, c.list_dos_path) << shown;
  }
}

}  // namespace
