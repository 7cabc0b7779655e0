// The maker's copyright line: on row 25 of the framed screen, in the title
// scene the caller sees, and last in every fatal stop's message.
#pragma once

#include <string_view>

constexpr std::string_view CopyrightLine = "Copyright (C) 2026 Quorant Vyse project";
// The framed screen and the title scene are laid out for this length.
static_assert(CopyrightLine.size() == 39);
