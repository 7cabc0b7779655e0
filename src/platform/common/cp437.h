// Code page 437 as Unicode: how the console's characters are shown on a host
// terminal and in the transcript. Control codes show as their PC glyphs, so
// nothing written on the console can act as a control sequence on the host.
#pragma once

#include <cstdint>
#include <string>

char32_t Cp437ToUnicode(std::uint8_t code);
// Appends the UTF-8 form of the character.
void AppendUtf8(std::string& out, char32_t code_point);
