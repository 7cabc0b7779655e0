/*
 * Runs ParentOf over a table of paths: nested, directly under the root, relative with a directory,
 * and a bare name.
 */
#include "platform/posix/host_facts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParentOf, IsTheDirectoryPartOfAHostPath) {
  const struct {
    std::string path;
    std::string parent;
  } cases[] = {
      {"/srv/bbs/ICONS/A.ICN", "/srv/bbs/ICONS"},
      {"/A.ICN", "/"},
      {"ICONS/A.ICN", "ICONS"},
      {"A.ICN", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(ParentOf(c.path), c.parent) << c.path;
}

}  // namespace
