// Icon synchronisation: the sysop's icons, the caller's copies, the update.
//
// Catalogue
//   IconRecord, IconCapacity, IconListBytes, Icons (IconList, IconCount)
//   LoadIcons              scans IconDir for *.ICN into IconList
// Remote check
//   NthCharPos             position of the n-th occurrence of a character
//   FileQueryReply         the reply taken apart into its seven fields
//   ParseFileQueryReply, ReplyNumber, ReplyMatches
//   MaxQueriesInFlight, MaxUnansweredBytes, QueryWindow (QU_QUERY_WINDOW)
//   CheckIcons             queries every icon, then offers or says all current
//   CheckIconsAhead        the same within bounds given
// The caller's clock (how a terminal tells the time it holds an icon at)
//   CallerClock            universal time, the BBS's zone, or one of its own
//   ZoneSeasons, ZoneSeason, ZoneSeasonText, IsZoneOffset, ZoneOffsetText
//   ReplyReading, ReadReply   what one reply says of the caller's copy
//   ReplyLineEnds          how the replies ended: CR, or CR LF
//   ClockJudgement, JudgeReplies   every Current flag, from all the replies
//   ClockJudgementText     the log's line on what was assumed, and from what
// Update offer
//   ListFileName, SenderProgram
//   LockFileName, LockWaitTicks  the nodes' turns at the list file
//   AcceptsUpdate          is the caller's answer a yes
//   YmodemProtocol, YmodemGProtocol, ProtocolVariable (QU_PROTOCOL)
//   LineProtocol           the protocol a kind of line calls for
//   ChooseProtocol         the request's protocol: the setting, else the line
//   LineTypeWords, ProtocolWords   both in the sysop's words
//   ListFilePath, LockFilePath, SenderTail
//   SenderStartProblem     why COMSPEC cannot start the sender
//   TransferAsked, TransferOutcomeText   the log's one line on a transfer
//   OfferUpdate            buttons, answer, the node's turn, list file,
//                          sender, clean-up
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exec.h"
#include "platform/serial_port.h"
#include "platform/short_string.h"

// --- Catalogue ----------------------------------------------------------------

#pragma pack(push, 1)
// One catalogue entry, 22 bytes as the list block is laid out.
struct IconRecord {
  std::uint8_t NameLength;
  char NameText[12];   // the 8.3 name as the directory search gave it
  std::uint32_t Time;  // packed DOS date-time
  std::int32_t Size;
  std::uint8_t Current;  // 1 when the caller's copy matches
};
#pragma pack(pop)
static_assert(sizeof(IconRecord) == 22);

constexpr std::uint16_t IconCapacity = 2900;
// The one block IconList points into, allocated by the main sequence before
// anything else: also the least free memory the door starts with.
constexpr std::size_t IconListBytes = 63800;
static_assert(IconListBytes == IconCapacity * sizeof(IconRecord));

struct IconCatalogue {
  IconRecord* IconList = nullptr;  // IconCapacity entries, allocated at start
  std::uint16_t IconCount = 0;
};
// A test starts fresh with ResetDoorState() and a list of its own.
extern IconCatalogue Icons;

ShortString IconName(const IconRecord& icon);
// Entry i, counted from 1.
inline IconRecord& IconEntry(std::uint16_t i) {
  return Icons.IconList[i - 1];
}

// Sends the loading texts, then catalogues every IconDir entry matching
// *.ICN, in search order. Past IconCapacity matches the scan stops and the
// sysop is told how many were left out.
void LoadIcons();

// --- Remote check -----------------------------------------------------------

// 1-based position of the count-th `c` in `text`; 0 when there is none.
std::uint8_t NthCharPos(const ShortString& text, char c, std::uint8_t count);

struct FileQueryReply {
  std::int32_t size = 0;  // compared whole with the icon's size
  std::uint16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
};

// The number in a reply field: leading blanks, an optional sign, decimal
// digits or "$" and hexadecimal digits, filling the rest of the field;
// anything else, or a value outside 32-bit signed, gives 0.
std::int32_t ReplyNumber(std::string_view field);
FileQueryReply ParseFileQueryReply(const ShortString& reply);
// True when the reply gives the icon's size and its DOS date and time, the
// two-digit year in the century nearest the icon's.
bool ReplyMatches(const IconRecord& icon, const FileQueryReply& reply);

// How far the check runs ahead of the caller's replies: far enough that a
// round trip of 150 ms costs about one round trip per sixteen icons instead
// of one per icon, within what the terminals measured take unanswered
// (docs/performance.md has the figures). An icon's three query lines take at
// most 71 bytes with an 8.3 name (13 for the status bar, 34 for the status
// text, 24 for the query), so sixteen take at most 1136: with the
// catalogue's names the count binds first, and the byte bound is there for
// a longer query or a wider window.
constexpr std::uint8_t MaxQueriesInFlight = 16;
constexpr std::uint16_t MaxUnansweredBytes = 1536;
constexpr std::string_view QueryWindowVariable = "QU_QUERY_WINDOW";

// The queries that may wait for replies at once, from the host setting: a
// whole number 1 to 16 as it stands; unset or empty, 16; anything else, 1.
std::uint8_t QueryWindow(const ShortString& setting);

// Asks the caller's terminal about every icon, up to QueryWindow queries
// ahead of its replies and never more than MaxUnansweredBytes of them
// unanswered; sets every Current flag; then offers the update or says all
// are current. The line carries the same bytes, both ways and in the same
// order, whatever the window. A setting QueryWindow cannot take is noted
// for the sysop.
void CheckIcons();
// CheckIcons with at most `queries` (1 to MaxQueriesInFlight) unanswered and
// their lines within `unanswered_limit` bytes; the oldest query always goes.
void CheckIconsAhead(std::uint8_t queries, std::uint16_t unanswered_limit);

// --- The caller's clock --------------------------------------------------------
// The transfer gives a terminal each icon's instant in universal time (the
// YMODEM header carries the instant of the icon's DOS time in the BBS's
// zone). A terminal keeps that instant and answers a file query with a wall
// clock of it: RIPterm 1.54 with the universal one, whatever its own zone;
// SyncTERM with its own zone's. So the reply is the icon's DOS time only
// for a terminal in the BBS's zone. The check reads every reply first, and
// then judges each icon in the way of telling the time that the visit's
// other icons show.

enum class CallerClock : std::uint8_t {
  Universal,  // the header's instant as universal time: RIPterm, a terminal on UTC
  Bbs,        // the BBS's wall clock, the DOS time: a terminal in the BBS's zone
  OwnZone,    // a zone of its own: one offset from UTC in each season
};

// Seasons by universal date: 8 Apr to 22 Sep and 8 Nov to 7 Mar, in which no
// zone that keeps the daylight saving rules of North America, Europe,
// Australia or New Zealand changes its offset, and the weeks between them,
// in which they do (each a season of its own).
constexpr std::uint8_t ZoneSeasons = 4;
std::uint8_t ZoneSeason(std::int64_t universal_s);
// "8 Apr to 22 Sep", "23 Sep to 7 Nov", "8 Nov to 7 Mar", "8 Mar to 7 Apr".
std::string_view ZoneSeasonText(std::uint8_t season);
// A zone's offset from UTC: whole quarter hours, from 12 hours behind to 14
// ahead.
bool IsZoneOffset(std::int64_t offset_s);
// "UTC", "UTC+2", "UTC-5", "UTC+9:30".
std::string ZoneOffsetText(std::int32_t offset_s);

// What one reply says of the caller's copy of an icon.
struct ReplyReading {
  // The reply gives the icon's size and a date and time that exist: the
  // caller holds a copy, and the reply shows how its terminal tells time.
  bool held = false;
  bool universal_known = false;  // the host knows the DOS time's instant
  // The reply's wall clock less the universal wall clock of that instant
  // (the terminal's offset from UTC, when the copy is the icon), and less
  // the DOS time; held to the 32-bit range.
  std::int32_t from_universal_s = 0;
  std::int32_t from_dos_s = 0;
  std::uint8_t season = 0;  // the instant's
};
// `reply` as ReceiveLine gave it; "0" (not held) and anything else.
ReplyReading ReadReply(const IconRecord& icon, const ShortString& reply);

// Of the replies that followed another, how many began with the LF of the
// one before: RIPterm ends a reply with CR alone, SyncTERM with CR LF.
struct ReplyLineEnds {
  std::uint16_t seen = 0;
  std::uint16_t crlf = 0;
};

// What the check made of the caller's clock, for the log.
struct ClockJudgement {
  std::uint16_t held = 0;  // icons whose replies show the caller's clock
  // The clock most of them were judged in, and how many of them it
  // accounts for.
  CallerClock clock = CallerClock::Universal;
  std::uint16_t shown = 0;
  std::uint16_t out_of_date = 0;  // icons not Current
  // The offset most of each season's held icons show, if two or more do.
  std::array<bool, ZoneSeasons> season_shown{};
  std::array<std::int32_t, ZoneSeasons> season_offset_s{};
};

// Sets the Current flag of `count` icons in order, each judged in the clock
// that accounts for most of the other held icons (in a tie Universal, Bbs,
// OwnZone; Bbs first when most replies ended CR LF), or in Universal when
// none accounts for any. Universal accounts for a reply that is the icon's
// universal time, Bbs for one that is its DOS time, OwnZone for one whose
// offset from the universal time other held icons of its season show, and
// none of them another offset more often. The icon is current when its
// clock accounts for its reply.
ClockJudgement JudgeReplies(IconRecord* icons, const ReplyReading* readings, std::uint16_t count,
                            const ReplyLineEnds& ends);
// One line: how the replies ended, the clock assumed and how many icons
// show it, how many icons are out of date.
std::string ClockJudgementText(const ClockJudgement& judgement, const ReplyLineEnds& ends,
                               std::uint16_t count);

// --- Update offer -----------------------------------------------------------

constexpr std::string_view ListFileName = "QU_VYSE.LST";
constexpr std::string_view SenderProgram = "qu_send";

// Nodes that share the icon directory share the list file: each takes its
// turn under the lock on this file beside it, from writing the list to
// deleting it. A node waits at most LockWaitTicks (120 seconds) for its
// turn, and then sends nothing.
constexpr std::string_view LockFileName = "QU_VYSE.LCK";
constexpr std::uint32_t LockWaitTicks = 2185;

// The first character of the answer, after any line feeds a terminal left
// in front of it, is u or U.
bool AcceptsUpdate(const ShortString& answer);
// The block-transfer request's protocol. YMODEM-G streams its blocks and the
// receiver acknowledges only each file's end, so a caller far away pays no
// round trip a block; but a block that arrives damaged ends the whole batch.
// It is asked for where the line cannot lose or change a byte on its way.
constexpr std::uint16_t YmodemProtocol = 5;
constexpr std::uint16_t YmodemGProtocol = 6;
constexpr std::string_view ProtocolVariable = "QU_PROTOCOL";

// A socket, a pipe or a pseudo-terminal carries every byte as it was sent:
// YMODEM-G. A serial line may not (a modem without error correction, noise),
// and neither may a line the host cannot tell: YMODEM.
std::uint16_t LineProtocol(LineType line);

struct ProtocolChoice {
  std::uint16_t protocol = YmodemProtocol;
  std::string why;   // for the log: "the line is a socket", "QU_PROTOCOL=ymodem"
  std::string note;  // for the sysop, when the setting is not understood
};
// "ymodem" or "ymodem-g" (any case) as the setting has it; unset or empty, as
// the line calls for; anything else, YMODEM with a note.
ProtocolChoice ChooseProtocol(const ShortString& setting, LineType line);

// "a pseudo-terminal"; "YMODEM-G (protocol 6)".
std::string LineTypeWords(LineType line);
std::string ProtocolWords(std::uint16_t protocol);

ShortString ListFilePath(const ShortString& icon_dir);
ShortString LockFilePath(const ShortString& icon_dir);
// "/c qu_send " PORT " @" LISTFILE
ShortString SenderTail(std::int16_t port_number, const ShortString& list_file_path);
// "/c qu_send --version": COMSPEC started as a visit starts it, asked only
// for the sender's version line (which begins SenderVersionStart).
ShortString SenderVersionTail();
constexpr std::string_view SenderVersionStart = "qu_send (Quorant Vyse) ";
// Empty when `comspec` can be run; else what the sysop is told, such as
// "COMSPEC is not set: no icons can be sent".
std::string SenderStartProblem(const ShortString& comspec);

// What the door asked of a transfer, for its line in the log.
struct TransferAsked {
  int listed = 0;  // icons in the list file
  std::uint16_t protocol = YmodemProtocol;
  int start_error = 0;  // Exec's: the DOS error of the start, 0 when it ran
};
// The log's line on a transfer, from COMSPEC's end and what the sender's
// records show, never from the list file (gone by then): "transfer: COMSPEC
// exit code 0; 15 of 15 icons sent whole", "transfer: COMSPEC exit code 1;
// 3 of 15 icons sent whole; DISK.ICN failed, and the rest of the streamed
// batch was not sent", "transfer: COMSPEC exit code 1; no icon reached the
// caller". A sender that sends no records gives the exit code alone
// ("transfer: COMSPEC exit code 2").
std::string TransferOutcomeText(const TransferAsked& asked, const ProgramWatch& watch);

void OfferUpdate();
