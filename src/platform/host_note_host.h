// What a real host supplies under the transcript, the notes and the log
// (host_note.h): the words and the order are the same on every real host
// (common/host_log.cpp); the host says where a line goes.
#pragma once

#include <string>
#include <string_view>

// One line for standard error, as far as it may have it, ended as the host
// ends its lines.
void HostStderrLine(std::string_view text);

// One line for the log (QU_LOG) under `port_label`: the first failure's
// words ("QU_LOG=/x/vyse.log: ..."), else empty (written, no log, or an
// earlier failure).
std::string HostAppendLog(std::string_view port_label, std::string_view text);

// The caller's port as the programs the door starts find it for their own
// log lines (QU_LOG_PORT).
void HostSetLogPort(const std::string& port_label);
