// DOS names: what a DOS directory entry may be called and how a wildcard
// matches it. Every host's file system shows the door only what these allow.
//
//   UpperAscii, UpperName      DOS upper case (ASCII letters only)
//   EqualIgnoringCase          two names alike for DOS
//   IsDosName                  a valid 8.3 name
//   ElevenCharForm             a name or pattern as DOS matches it
//   MatchesPattern             a name against a pattern's eleven-character form
#pragma once

#include <string>
#include <string_view>

char UpperAscii(char c);
std::string UpperName(std::string_view name);
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// One to eight name characters, then optionally a dot and one to three
// more. Name characters are letters, digits and !#$%&'()-@^_`{}~; bytes
// above 127 are refused, since host names are UTF-8 and their bytes would
// reach the caller as foreign code page 437 characters.
bool IsDosName(std::string_view name);

// The name padded to 8 and the extension to 3, upper case. In a pattern
// "*" fills the rest of its part with "?", and what follows it in that part
// is ignored, as DOS does.
std::string ElevenCharForm(std::string_view name);

// "?" also matches the padding, so it stands for one character or none at
// the end of a part.
bool MatchesPattern(const std::string& pattern_form, std::string_view name);
