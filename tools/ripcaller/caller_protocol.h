// What ripcaller's terminal reads and answers, as plain values.
//
//   Lines         LineAssembler / TakeLines: the door's bytes split at CR LF
//   Commands      ReadDoorCommand: which line a terminal must act on
//   Answers       FileFoundReply, FileMissingReply, ReplyClock, EvenSecondTime
//   Options       CallerOptions and ParseCallerOptions
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// --- Lines ----------------------------------------------------------------

// Collects what the door sends until a line is complete. The door ends its
// lines with CR LF, and a CR alone stays part of a line; but a block-transfer
// request ("!|9" ESC ...) ends at its CR, as RIPscrip has it and RIPterm
// takes it: the transfer's bytes follow at once, and an LF after the CR is
// left for them.
struct LineAssembler {
  std::string pending;
};

// A line longer than this without CR LF is binary noise (a transfer the
// terminal did not take part in, say) and is thrown away.
constexpr std::size_t LongestLine = 64 * 1024;

// Adds `bytes` and returns every line they completed, without its CR LF.
std::vector<std::string> TakeLines(LineAssembler& assembler, std::string_view bytes);

// --- Commands -------------------------------------------------------------

enum class DoorCommandKind {
  None,            // nothing a terminal answers
  DetectionQuery,  // "RIP?" ESC "[!": asks the terminal to identify itself
  FileQuery,       // "!|1F" mode[2] "0000" name
  UpdateOffer,     // the offer's last button, "Skip update"
  BlockTransfer,   // "!|9" ESC mode[1] protocol[1] type[2] "0000" name "<>"
};

struct DoorCommand {
  DoorCommandKind kind = DoorCommandKind::None;
  int mode = -1;      // FileQuery: the query mode; BlockTransfer: the mode
  int protocol = -1;  // BlockTransfer: 5 YMODEM batch, 6 YMODEM-G, 7 ZMODEM, ...
  std::string name;   // FileQuery and BlockTransfer: the file name, may be empty
};

DoorCommand ReadDoorCommand(std::string_view line);

// The line after which the door waits for the answer to its update offer.
constexpr std::string_view UpdateOfferLine = "!|1UA65E00002B00<>Skip update<>s^M";

// --- Answers --------------------------------------------------------------

// The reply to a mode-3 file query for a file the terminal holds:
// "1.SIZE.MM/DD/YY.HH:MM:SS" and the line end. `time` is the file's
// modification time on the terminal's clock; YY is the year modulo 100.
std::string FileFoundReply(std::int64_t size, const std::tm& time, std::string_view line_end);
// "0" and the line end.
std::string FileMissingReply(std::string_view line_end);

// The clock a terminal tells a file's time by. It keeps the instant the
// transfer gave; RIPterm 1.54 answers with its universal wall clock,
// whatever zone its DOS is set to, SyncTERM with its own zone's.
enum class ReplyClock { Universal, Local };

// The broken-down time of `time` on `clock` (Local: the zone TZ names),
// its seconds rounded down to even, as a DOS file system keeps a
// modification time.
std::tm EvenSecondTime(std::time_t time, ReplyClock clock);

// --- Options ----------------------------------------------------------------

enum class OfferAnswer { Update, Skip, Silent };

// Off, or how a telnet terminal takes the door's requests for BINARY.
enum class TelnetMode { Off, Agree, Refuse, Silent };

// What receives a YMODEM batch: the terminal's own receiver, or lrzsz's rb
// behind pipes (to check the door's sender against another receiver).
enum class CallerReceiver { Builtin, Rb };

struct CallerOptions {
  std::string slave_path_file;   // where to write the pty slave's path
  int fd = -1;                   // use this descriptor instead of a new pty
  std::string listen_port_file;  // or listen on loopback, writing the port here
  TelnetMode telnet = TelnetMode::Off;
  bool answers_rip = true;
  std::string rip_reply = "RIPSCRIP015410";
  // Keys typed before the door starts: written on the line first (on a new
  // pseudo-terminal before its slave is named, so they wait there for the
  // door).
  std::string type_ahead;
  std::string icon_dir = ".";
  // Empty: the terminal answers in universal time and ends its answers with
  // CR, as RIPterm 1.54 does. Else the zone (a TZ value) it answers in, with
  // CR LF, as SyncTERM does; --cr and --crlf set the line end either way.
  std::string zone;
  std::string line_end = "\r";
  OfferAnswer answer = OfferAnswer::Update;
  bool takes_transfers = true;  // false: the terminal ignores block-transfer requests
  CallerReceiver receiver = CallerReceiver::Builtin;
  int answer_delay_ms = 0;
  int hangup_after_queries = -1;  // close the line after answering this many
  int hangup_at_query = -1;       // close the line instead of answering this one
  std::string record_path;
  int timeout_s = 120;
  int transfer_idle_s = 30;  // a transfer with no byte from the door this long is given up
};

// Reads the command line (argv[1] on). Returns false with a message in
// `error` for an unknown option or a bad value.
bool ParseCallerOptions(int argc, const char* const* argv, CallerOptions& options,
                        std::string& error);

// The usage text.
std::string CallerUsage();
