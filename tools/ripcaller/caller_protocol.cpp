/*
 * Holds the parts of the caller's side that need no open line: it cuts the door's bytes into
 * lines, reads a line as a command, words the replies to file queries and parses the program's
 * options. Received bytes go through TakeLines, and a line it returns is in the form that
 * ReadDoorCommand expects, without its line end. What carries over between calls is the unfinished
 * text in the LineAssembler, so one stream needs one assembler throughout.
 */
#include "caller_protocol.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

// Shared by the line cutter and the command reader: changing it alters both where such a line ends
// and how its fields are found.
constexpr std::string_view BlockTransferPrefix = "!|9\x1b";

}  // namespace

// Most text ends at CR LF, but a block-transfer request ends at its CR alone, so waiting for an LF
// there could hold the request back. Whatever has no end yet stays in the assembler. With "AB\r"
// in one call and "\nCD\r\n" in the next, the first returns nothing and the second returns "AB"
// and "CD".
std::vector<std::string> TakeLines(LineAssembler& assembler, std::string_view bytes) {
  std::vector<std::string> lines;
  std::string& pending = assembler.pending;
  // A CR held back from the previous call may pair with an LF now.
  std::size_t search_from = pending.empty() ? 0 : pending.size() - 1;
  pending.append(bytes);
  std::size_t start = 0;
  while (true) {
    // Tested afresh at the start of each line and on each call, so a prefix that arrives in pieces
    // is still recognised once its last byte is here.
    if (std::string_view(pending).substr(start).starts_with(BlockTransferPrefix)) {
      const std::size_t cr = pending.find('\r', start);
      if (cr == std::string::npos) break;
      lines.emplace_back(pending, start, cr - start);
      start = cr + 1;
      continue;
    }
    // Bytes searched in an earlier call are skipped, but the search must not begin before the
    // current line either, hence the larger of the two positions.
    const std::size_t end = pending.find("\r\n", std::max(start, search_from));
    if (end == std::string::npos) break;
    lines.emplace_back(pending, start, end - start);
    start = end + 2;
  }
  pending.erase(0, start);
  // Bounds what a stream without line ends can pile up. The whole unfinished tail is dropped, and
  // bytes that follow it are read as the start of a new line; lines already cut are still
  // returned.
  if (pending.size() > LongestLine) pending.clear();
  return lines;
}

namespace {

constexpr std::string_view DetectionQuery = "RIP?\x1b[!";
constexpr std::string_view FileQueryPrefix = "!|1F";

// One MegaNum digit (0-9, A-Z), or -1.
int MegaDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// Reads base 36 with the highest digit first: "1A" is 1 * 36 + 10 = 46. One bad character, a
// lower-case letter included, makes the whole result -1, and empty text gives 0. There is no
// overflow check; the callers here pass at most two digits, so 1295 is the largest result.
int MegaNumber(std::string_view digits) {
  int value = 0;
  for (char c : digits) {
    const int digit = MegaDigit(c);
    if (digit < 0) return -1;
    value = value * 36 + digit;
  }
  return value;
}

// The line must already be known to start with the prefix, since it is removed unchecked. Of the
// six characters that follow, the first two are the mode and the other four are skipped; the rest
// is the name. Fewer than six give a default command, while exactly six give a query with an empty
// name.
DoorCommand ReadFileQuery(std::string_view line) {
  line.remove_prefix(FileQueryPrefix.size());
  if (line.size() < 6) return {};
  DoorCommand command;
  command.kind = DoorCommandKind::FileQuery;
  command.mode = MegaNumber(line.substr(0, 2));
  command.name = std::string(line.substr(6));
  return command;
}

// Needs its prefix checked beforehand too. After it come one digit of mode, one of protocol, six
// skipped characters and the name: "06000000A.ICN<>" gives mode 0, protocol 6 and "A.ICN". A digit
// that cannot be read leaves -1 in its field without rejecting the command.
DoorCommand ReadBlockTransfer(std::string_view line) {
  line.remove_prefix(BlockTransferPrefix.size());
  if (line.size() < 8) return {};
  DoorCommand command;
  command.kind = DoorCommandKind::BlockTransfer;
  command.mode = MegaNumber(line.substr(0, 1));
  command.protocol = MegaNumber(line.substr(1, 1));
  std::string_view name = line.substr(8);
  // Without the "<>" the position is npos, and substr then takes the whole remainder as the name.
  const std::size_t end = name.find("<>");
  command.name = std::string(name.substr(0, end));
  return command;
}

}  // namespace

// The detection query is matched at the end of the line, so other text may stand before it, and it
// is tried first, so it wins over a prefix on the same line. The update offer must match exactly.
// A -1 marks a mode or protocol that the command does not carry.
DoorCommand ReadDoorCommand(std::string_view line) {
  if (line.ends_with(DetectionQuery)) return {DoorCommandKind::DetectionQuery, -1, -1, {}};
  if (line.starts_with(FileQueryPrefix)) return ReadFileQuery(line);
  if (line == UpdateOfferLine) return {DoorCommandKind::UpdateOffer, -1, -1, {}};
  if (line.starts_with(BlockTransferPrefix)) return ReadBlockTransfer(line);
  return {};
}

// The fields of std::tm need adjusting: months count from 0 and years from 1900, so tm_mon 2
// prints as 03 and tm_year 124 as 24. The line end is added outside the fixed buffer and so cannot
// be cut off by it.
std::string FileFoundReply(std::int64_t size, const std::tm& time, std::string_view line_end) {
  char text[96];
  std::snprintf(text, sizeof text, "1.%lld.%02d/%02d/%02d.%02d:%02d:%02d",
                static_cast<long long>(size), time.tm_mon + 1, time.tm_mday,
                (time.tm_year + 1900) % 100, time.tm_hour, time.tm_min, time.tm_sec);
  return std::string(text) + std::string(line_end);
}

std::string FileMissingReply(std::string_view line_end) {
  return "0" + std::string(line_end);
}

// An odd second is lowered by one, so 59 becomes 58 and the minute never needs a carry. Local time
// follows the process's time zone, which is not set here.
std::tm EvenSecondTime(std::time_t time, ReplyClock clock) {
  std::tm parts{};
  if (clock == ReplyClock::Universal) {
    gmtime_r(&time, &parts);
  } else {
    localtime_r(&time, &parts);
  }
  parts.tm_sec -= parts.tm_sec % 2;
  return parts;
}

// --- Options ----------------------------------------------------------------

namespace {

// Accepts only text that is a non-negative number to its last character: "12x", "-1" and an empty
// value all fail. The target may already be overwritten when it returns false, as "12x" stores 12
// first. Zero passes, so options that need a positive number check that themselves.
bool ReadNumber(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

// The defaults named here are plain text, so a changed default in CallerOptions must be changed
// here by hand.
std::string CallerUsage() {
  return "usage: ripcaller [OPTION...]\n"
         "Plays a caller's RIPscrip terminal at the far end of a line.\n"
         "  --slave-path-file F      make a pseudo-terminal, write its slave's path to F\n"
         "                           (default: print it on standard output)\n"
         "  --fd N                   use descriptor N as the line instead\n"
         "  --listen-port-file F     or listen on a loopback port, write its number to F\n"
         "                           and take the one connection that comes\n"
         "  --icons DIR              the terminal's icon directory (default .)\n"
         "  --record FILE            keep every byte received from the door in FILE\n"
         "  --reply TEXT             the answer to the detection query (RIPSCRIP015410)\n"
         "  --no-rip                 do not answer the detection query\n"
         "  --type-ahead TEXT        keys typed before the door starts: on a new\n"
         "                           pseudo-terminal (its echo off, as a BBS leaves it),\n"
         "                           waiting there when its slave is named\n"
         "  --zone TZ                answer file queries in the local time of the zone TZ\n"
         "                           (a TZ value, such as EST5EDT,M3.2.0,M11.1.0), ending\n"
         "                           answers with CR LF, as SyncTERM does; without it, in\n"
         "                           universal time, ending them with CR, as RIPterm does\n"
         "  --crlf                   end answers with CR LF\n"
         "  --cr                     end answers with CR (a line that rewrites line ends)\n"
         "  --answer u|s|none        answer to the update offer (default u)\n"
         "  --answer-delay-ms MS     wait this long before answering the offer\n"
         "  --no-transfer            ignore the block-transfer request\n"
         "  --receiver builtin|rb    receive YMODEM with the terminal's own receiver\n"
         "                           (default) or with lrzsz's rb\n"
         "  --hangup-after-queries N hang up after answering N file queries\n"
         "  --hangup-at-query N      hang up instead of answering the N-th file query\n"
         "  --timeout S              give up after S seconds in all (default 120)\n"
         "  --transfer-idle S        give a transfer up after S silent seconds (30)\n"
         "  --telnet                 speak telnet: agree to BINARY, put commands and CR\n"
         "                           NUL into the answers\n"
         "  --telnet-mode M          the same, with BINARY agreed (agree), refused\n"
         "                           (refuse), or taken as set before and never answered\n"
         "                           (silent)\n"
         "  --help, --version        print this, or the version, and exit\n";
}

// Applies options from left to right and stops at the first error, leaving the earlier ones
// already set in the result. Where two options write the same field the later wins, as with
// --telnet and --telnet-mode.
bool ParseCallerOptions(int argc, const char* const* argv, CallerOptions& options,
                        std::string& error) {
  // Remembers an explicit --crlf or --cr, so that the line end implied by --zone does not replace
  // it.
  bool line_end_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--no-rip") {
      options.answers_rip = false;
      continue;
    }
    if (option == "--no-transfer") {
      options.takes_transfers = false;
      continue;
    }
    if (option == "--telnet") {
      options.telnet = TelnetMode::Agree;
      continue;
    }
    if (option == "--crlf" || option == "--cr") {
      options.line_end = option == "--crlf" ? "\r\n" : "\r";
      line_end_given = true;
      continue;
    }
    // Checked before a value is taken, so an unknown option in last place is reported as unknown
    // and not as lacking a value. A new option with a value needs both an entry here and a branch
    // below.
    constexpr std::string_view ValueOptions[] = {"--slave-path-file", "--fd",
                                                 "--reply",           "--type-ahead",
                                                 "--icons",           "--answer",
                                                 "--answer-delay-ms", "--record",
                                                 "--timeout",         "--transfer-idle",
                                                 "--hangup-at-query", "--hangup-after-queries",
                                                 "--telnet-mode",     "--listen-port-file",
                                                 "--receiver",        "--zone"};
    if (std::find(std::begin(ValueOptions), std::end(ValueOptions), option) ==
        std::end(ValueOptions)) {
      error = "unknown option " + std::string(option);
      return false;
    }
    if (i + 1 >= argc) {
      error = "option " + std::string(option) + " needs a value";
      return false;
    }
    // The next argument is taken whatever it looks like: "--reply --no-rip" makes "--no-rip" the
    // reply text.
    const std::string_view value = argv[++i];
    bool good = true;
    if (option == "--slave-path-file") {
      options.slave_path_file = value;
    } else if (option == "--fd") {
      good = ReadNumber(value, options.fd);
    } else if (option == "--reply") {
      options.rip_reply = value;
      // Undoes an earlier --no-rip; a --no-rip that comes later turns the answer off again.
      options.answers_rip = true;
    } else if (option == "--type-ahead") {
      options.type_ahead = value;
    } else if (option == "--icons") {
      options.icon_dir = value;
    } else if (option == "--answer") {
      if (value == "u") {
        options.answer = OfferAnswer::Update;
      } else if (value == "s") {
        options.answer = OfferAnswer::Skip;
      } else if (value == "none") {
        options.answer = OfferAnswer::Silent;
      } else {
        good = false;
      }
    } else if (option == "--receiver") {
      if (value == "builtin") {
        options.receiver = CallerReceiver::Builtin;
      } else if (value == "rb") {
        options.receiver = CallerReceiver::Rb;
      } else {
        good = false;
      }
    } else if (option == "--answer-delay-ms") {
      good = ReadNumber(value, options.answer_delay_ms);
    } else if (option == "--hangup-after-queries") {
      good = ReadNumber(value, options.hangup_after_queries) && options.hangup_after_queries > 0;
    } else if (option == "--hangup-at-query") {
      good = ReadNumber(value, options.hangup_at_query) && options.hangup_at_query > 0;
    } else if (option == "--telnet-mode") {
      if (value == "agree") {
        options.telnet = TelnetMode::Agree;
      } else if (value == "refuse") {
        options.telnet = TelnetMode::Refuse;
      } else if (value == "silent") {
        options.telnet = TelnetMode::Silent;
      } else {
        good = false;
      }
    } else if (option == "--listen-port-file") {
      options.listen_port_file = value;
    } else if (option == "--record") {
      options.record_path = value;
    } else if (option == "--zone") {
      options.zone = value;
      // An empty zone is refused because emptiness is what the test after the loop reads as no
      // zone given.
      good = !value.empty();
    } else if (option == "--timeout") {
      good = ReadNumber(value, options.timeout_s) && options.timeout_s > 0;
    } else if (option == "--transfer-idle") {
      good = ReadNumber(value, options.transfer_idle_s) && options.transfer_idle_s > 0;
    } else {
      error = "unknown option " + std::string(option);
      return false;
    }
    if (!good) {
      error = "bad value for " + std::string(option) + ": " + std::string(value);
      return false;
    }
  }
  // Settled only after the loop, so the order of the options does not matter: --cr keeps its CR on
  // either side of --zone.
  if (!options.zone.empty() && !line_end_given) options.line_end = "\r\n";
  // Descriptor 0 counts as a chosen line, so a negative number stands for none. Choosing no line
  // at all is accepted; only two or more are refused.
  const int lines = (options.fd >= 0 ? 1 : 0) + (options.slave_path_file.empty() ? 0 : 1) +
                    (options.listen_port_file.empty() ? 0 : 1);
  if (lines > 1) {
    error = "--fd, --slave-path-file and --listen-port-file exclude each other";
    return false;
  }
  return true;
}
