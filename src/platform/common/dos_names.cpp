/*
 * Decides which names are valid in DOS and matches them in a fixed layout of eleven characters.
 * Name and pattern both pass through ElevenCharForm, which leaves MatchesPattern a comparison
 * position by position. That form checks nothing and cuts long parts, so a caller that needs a
 * real 8.3 name has to ask IsDosName first.
 */
#include "platform/common/dos_names.h"

#include <algorithm>
#include <cstddef>

namespace {

bool IsDosNameChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

}  // namespace

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

bool IsDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  // Without a dot the whole name is the base. With several, the first one splits, so "A.B.C" has
  // the extension "B.C", which fails below because a dot is no name character.
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > 3)) return false;
  for (char c : base) {
    if (!IsDosNameChar(c)) return false;
  }
  for (char c : extension) {
    if (!IsDosNameChar(c)) return false;
  }
  return true;
}

std::string ElevenCharForm(std::string_view name) {
  std::string form(11, ' ');
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto fill = [&form](std::string_view part, std::size_t start, std::size_t width) {
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        // In "B*XYZ.ICN" the star at position 1 turns positions 1 to 7 into "?", and the return
        // drops "XYZ".
        std::fill(form.begin() + static_cast<std::ptrdiff_t>(start + i),
                  form.begin() + static_cast<std::ptrdiff_t>(start + width), '?');
        return;
      }
      if (part[i] == '.') return;
      form[start + i] = UpperAscii(part[i]);
    }
  };
  fill(base, 0, 8);
  fill(extension, 8, 3);
  return form;
}

bool MatchesPattern(const std::string& pattern_form, std::string_view name) {
  const std::string name_form = ElevenCharForm(name);
  // The pattern must already be in its eleven-character form; a shorter string would be read past
  // its end.
  for (std::size_t i = 0; i < 11; ++i) {
    if (pattern_form[i] != '?' && pattern_form[i] != name_form[i]) return false;
  }
  return true;
}
