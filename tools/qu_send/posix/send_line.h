// The caller's line as qu_send holds it on a POSIX host: the descriptors
// that QU_COM<PORT> names, written as the door writes its own
// (platform/posix/line_write.h), through the telnet codec on a ",telnet"
// line (line_codec.h). The line hooks of send_host.h are here; sb's relay
// uses the rest.
//
//   SendToLine      the sender's bytes onto the line
//   TakeFromLine    the receiver's data among bytes read from the line
//   LineReadFd      the descriptor the receiver's bytes come on
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qu_send/qu_send.h"

// Writes `bytes` (encoded on a telnet line), waiting at most `limit_ms` each
// time the line takes nothing; a stop cuts each wait short unless
// `through_stop`. False when not all of it went.
bool SendToLine(std::string_view bytes, std::int64_t limit_ms = StallLimitMs,
                bool through_stop = false);

// The receiver's data among `count` bytes read from the line, in place; the
// codec's answers to the caller's commands go back at once. False when the
// line would not take them.
bool TakeFromLine(char* bytes, std::size_t& count);

int LineReadFd();
