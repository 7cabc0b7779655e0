// Environment and program execution.
#pragma once

#include <string_view>

#include "platform/short_string.h"

// The variable's value, empty when unset.
ShortString GetEnv(std::string_view name);

// Runs `program` with `command_tail` split at blanks into its arguments (no
// shell in between) and waits until it ends. `program` is a host path, a
// DOS path (with a drive letter) or a bare name looked up on PATH. The
// caller's line stays open and is inherited; output to it is drained first
// and its settings are put back afterwards. Returns 0 when the program ran,
// else the DOS error of the start (2 when it could not be found).
int Exec(const ShortString& program, const ShortString& command_tail);
