/*
 * Checks the name functions against tables of literal cases, with no fixture or files, since they
 * depend on their arguments alone. Validity, the eleven-character form and matching are tested
 * separately, so a wrong match can be traced to the form or to the comparison.
 */
#include "platform/common/dos_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DosNames, EightThreeNamesAndNothingElse) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"A", true},
      {"ABCDEFGH", true},  // eight: the longest name
      {"ABCDEFGHI", false},
      {"ABCDEFGH.ICN", true},
      {"ABCDEFGHI.ICN", false},  // nine before the dot
      {"abcdefgh.icn", true},
      {"Mixed.Icn", true},
      {"A.I", true},
      {"A.ICN", true},  // three: the longest extension
      {"A.ICNX", false},
      {"A.", false},
      {".ICN", false},
      {"", false},
      {"A.B.ICN", false},
      {"SP ACE.ICN", false},
      {"PLUS+.ICN", false},
      {"!#$%&'()-.@^_", false},  // every character allowed, but nine before the dot
      {"!#$%&'().-@^", true},
      {"_`{}~.$$$", true},
      {"\xC3\xA9T\xC3\xA9.ICN", false},  // UTF-8 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(IsDosName(c.name), c.valid) << '"' << c.name << '"';
}

// "*" and "*." give the same form, with a blank extension, so they match only names without one.
// "*.*" has "?" in all eleven places.
TEST(DosNames, ElevenCharacterFormsOfNamesAndPatterns) {
  const struct {
    const char* name;
    const char* form;
  } cases[] = {
      {"A.ICN", "A       ICN"},     {"a.icn", "A       ICN"}, {"ABCDEFGH.ICN", "ABCDEFGHICN"},
      {"NOEXT", "NOEXT      "},     {"?.ICN", "?       ICN"}, {"*.ICN", "????????ICN"},
      {"B*XYZ.ICN", "B???????ICN"}, {"*", "????????   "},     {"*.", "????????   "},
      {"*.*", "???????????"},       {"*.T*", "????????T??"},
  };
  for (const auto& c : cases) EXPECT_EQ(ElevenCharForm(c.name), c.form) << c.name;
}

// "EARLY?.ICN" matches "EARLY.ICN" because its "?" meets padding. "EAR?.ICN" does not: its fifth
// place is padding, and the name has "Y" there.
TEST(DosNames, WildcardsMatchAsOnDos) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.ICN", "button.icn", true},
      {"*.ICN", "BUTTON.ICX", false},
      {"?.ICN", "A.ICN", true},
      {"?.ICN", "AB.ICN", false},
      {"??.ICN", "A.ICN", true},
      {"EARLY?.ICN", "EARLY.ICN", true},
      {"EAR?.ICN", "EARLY.ICN", false},
      {"*.IC", "A.ICN", false},
      {"*.", "NOEXT", true},
      {"*.", "A.ICN", false},
      {"*.*", "NOEXT", true},
      {"mixed.icn", "MIXED.ICN", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(ElevenCharForm(c.pattern), c.name), c.matches)
        << c.pattern << " " << c.name;
  }
}

TEST(DosNames, CaseIsAsciiOnly) {
  EXPECT_EQ(UpperName("Mixed.Icn~1"), "MIXED.ICN~1");
  EXPECT_EQ(UpperName("\xC3\xA9"), "\xC3\xA9");
  EXPECT_TRUE(EqualIgnoringCase("Icons", "ICONS"));
  EXPECT_FALSE(EqualIgnoringCase("Icons", "ICON"));
  // The two strings are the small and capital form of one accented letter in UTF-8. Their second
  // bytes differ and neither is an ASCII letter, so they stay unequal.
  EXPECT_FALSE(EqualIgnoringCase("\xC3\xA9", "\xC3\x89"));
}

}  // namespace
