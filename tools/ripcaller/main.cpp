// ripcaller: a caller's RIPscrip terminal at the far end of a line, for the
// door's end-to-end tests and its demo. It answers what a terminal answers
// (the detection query, file queries in universal time as RIPterm does or
// in a zone of its own as SyncTERM does, the update offer), receives the icons
// with its own YMODEM receiver as a terminal does (or with lrzsz behind
// pipes), records every byte the door sent, and can drop the line on purpose.
//
// The line is the master side of a new pseudo-terminal (the door opens the
// slave), a descriptor that the caller of ripcaller hands down (--fd), or a
// connection the door makes to a loopback port ripcaller listens on
// (--listen-port-file). With --telnet the terminal speaks telnet on it, as
// a telnet terminal reached through a BBS does (telnet_peer.h).
// Nothing here ever changes the line's terminal settings: lrzsz runs on pipes
// that ripcaller relays, because it reconfigures any terminal it is given.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "caller_protocol.h"
#include "telnet_peer.h"
#include "vyse_version.h"
#include "ymodem/posix/ymodem_posix.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ExitDone = 0;
constexpr int ExitTimeout = 1;
constexpr int ExitUsage = 2;
constexpr int ExitTransferFailed = 3;

// What a file in the icon directory looked like, to tell afterwards which
// files a transfer wrote.
struct FileStamp {
  long long size = 0;
  timespec mtime{};
  timespec ctime{};
};
using DirectoryStamps = std::map<std::string, FileStamp>;

struct Transfer {
  bool builtin = false;  // the terminal's own receiver is at work
  YmodemReceiver receiver;
  pid_t pid = -1;          // else lrzsz's
  int to_receiver = -1;    // the receiver's standard input
  int from_receiver = -1;  // its standard output
  std::string queue;       // door bytes not yet taken by the receiver
  Clock::time_point last_door_byte;
  DirectoryStamps before;
};

struct Caller {
  CallerOptions options;
  int line = -1;
  bool line_is_socket = false;
  int held_slave = -1;  // keeps a new pty from hanging up before the door opens it
  bool telnet = false;
  TelnetPeer peer;
  std::size_t commands_told = 0;
  int record = -1;
  LineAssembler assembler;
  int queries = 0;
  std::string to_line;
  bool hangup_when_sent = false;
  bool answer_due = false;
  Clock::time_point answer_time;
  std::string answer;
  Transfer transfer;
  bool transfer_failed = false;
  std::vector<std::string> received;
  Clock::time_point deadline;
  bool done = false;
  int exit_code = ExitDone;
};

void Say(const std::string& text) {
  std::fprintf(stderr, "ripcaller: %s\n", text.c_str());
}

bool Transferring(const Caller& caller) {
  return caller.transfer.builtin || caller.transfer.pid > 0;
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// --- The line ---------------------------------------------------------------

bool WriteSlavePath(const std::string& file, const std::string& slave) {
  // Written whole under another name first, so a reader never sees half a path.
  const std::string partial = file + ".partial";
  FILE* out = std::fopen(partial.c_str(), "w");
  if (out == nullptr) return false;
  std::fprintf(out, "%s\n", slave.c_str());
  if (std::fclose(out) != 0) return false;
  return std::rename(partial.c_str(), file.c_str()) == 0;
}

bool OpenPseudoTerminal(Caller& caller) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    Say(std::string("cannot create a pseudo-terminal: ") + std::strerror(errno));
    return false;
  }
  char slave[256];
  if (ptsname_r(master, slave, sizeof slave) != 0) {
    Say("cannot name the pseudo-terminal's slave");
    return false;
  }
  caller.held_slave = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
  caller.line = master;
  // Waiting in the slave's input before the door can open it. The BBS that
  // hands the line on has it without echo, as it reads a caller's keys:
  // an echo would reach this terminal as if the door had sent it.
  const std::string& typed = caller.options.type_ahead;
  if (!typed.empty()) {
    termios settings{};
    bool quiet = tcgetattr(caller.held_slave, &settings) == 0;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    quiet = quiet && tcsetattr(caller.held_slave, TCSANOW, &settings) == 0;
    if (!quiet || write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
      Say("cannot type ahead on the pseudo-terminal");
      return false;
    }
  }
  if (caller.options.slave_path_file.empty()) {
    std::printf("%s\n", slave);
    std::fflush(stdout);
  } else if (!WriteSlavePath(caller.options.slave_path_file, slave)) {
    Say("cannot write " + caller.options.slave_path_file);
    return false;
  }
  return true;
}

// Listens on an ephemeral loopback port, names it in the file, and takes
// the one connection that comes within the run's time.
bool AcceptConnection(Caller& caller) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Say(std::string("cannot listen: ") + std::strerror(errno));
    if (listener >= 0) close(listener);
    return false;
  }
  if (!WriteSlavePath(caller.options.listen_port_file, std::to_string(ntohs(address.sin_port)))) {
    Say("cannot write " + caller.options.listen_port_file);
    close(listener);
    return false;
  }
  pollfd ready{listener, POLLIN, 0};
  const bool came = poll(&ready, 1, caller.options.timeout_s * 1000) == 1;
  caller.line = came ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  close(listener);
  if (caller.line < 0) {
    Say("no connection came to the listening port");
    return false;
  }
  caller.line_is_socket = true;
  return true;
}

bool OpenLine(Caller& caller) {
  if (caller.options.fd < 0 && caller.options.listen_port_file.empty()) {
    return OpenPseudoTerminal(caller);
  }
  if (!caller.options.listen_port_file.empty()) {
    if (!AcceptConnection(caller)) return false;
  } else {
    caller.line = caller.options.fd;
    if (fcntl(caller.line, F_GETFD) < 0) {
      Say("descriptor " + std::to_string(caller.line) + " is not open");
      return false;
    }
    fcntl(caller.line, F_SETFD, FD_CLOEXEC);
    struct stat info {};
    caller.line_is_socket = fstat(caller.line, &info) == 0 && S_ISSOCK(info.st_mode);
  }
  // As soon as the line is there, before anything the door sends is read.
  const std::string& typed = caller.options.type_ahead;
  if (!typed.empty() &&
      write(caller.line, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
    Say("cannot type ahead on the line");
    return false;
  }
  return true;
}

// Drops the line as a caller's modem would: the door sees its carrier go.
void HangUp(Caller& caller) {
  if (caller.line_is_socket) shutdown(caller.line, SHUT_RDWR);
  CloseFd(caller.line);
  CloseFd(caller.held_slave);
  caller.done = true;
}

// The terminal's data, encoded for a telnet line.
void Send(Caller& caller, const std::string& bytes) {
  caller.to_line += caller.telnet ? PeerEncode(caller.peer, bytes) : bytes;
}

constexpr char TelnetNop[] = "\xFF\xF1";
constexpr char TelnetDoEcho[] = "\xFF\xFD\x01";

// An answer as a telnet terminal may send it: a command after its first
// character (`command`, a NOP unless given) and each CR as CR NUL, as a
// terminal that keeps NVT line ends in binary does too.
void SendAnswer(Caller& caller, const std::string& answer, const char* command = TelnetNop) {
  if (!caller.telnet || answer.empty()) {
    Send(caller, answer);
    return;
  }
  Send(caller, answer.substr(0, 1));
  caller.to_line += command;
  std::string rest = answer.substr(1);
  if (caller.peer.own_binary) {
    for (std::size_t at = rest.find('\r'); at != std::string::npos; at = rest.find('\r', at + 2)) {
      rest.insert(at + 1, 1, '\0');
    }
  }
  Send(caller, rest);
}

void Record(Caller& caller, const char* bytes, std::size_t count) {
  if (caller.record < 0) return;
  while (count > 0) {
    const ssize_t written = write(caller.record, bytes, count);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      Say("cannot write the record");
      CloseFd(caller.record);
      return;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

// --- The icon directory -------------------------------------------------------

// The file in `dir` named `name` ignoring case, as a DOS terminal finds it.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return {};
  }
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(listing)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = dir + "/" + entry->d_name;
      if (std::strcmp(entry->d_name, name.c_str()) == 0) break;
    }
  }
  closedir(listing);
  return found;
}

DirectoryStamps StampDirectory(const std::string& dir) {
  DirectoryStamps stamps;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return stamps;
  while (dirent* entry = readdir(listing)) {
    struct stat info {};
    const std::string path = dir + "/" + entry->d_name;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    stamps[entry->d_name] = {static_cast<long long>(info.st_size), info.st_mtim, info.st_ctim};
  }
  closedir(listing);
  return stamps;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// --- Answers ------------------------------------------------------------------

void AnswerDetection(Caller& caller) {
  if (caller.options.answers_rip) SendAnswer(caller, caller.options.rip_reply);
}

void AnswerFileQuery(Caller& caller, const DoorCommand& query) {
  ++caller.queries;
  if (caller.queries == caller.options.hangup_at_query) {
    Say("hanging up at file query " + std::to_string(caller.queries));
    HangUp(caller);
    return;
  }
  const std::string& line_end = caller.options.line_end;
  const std::string path = FindIgnoringCase(caller.options.icon_dir, query.name);
  struct stat info {};
  if (query.mode != 3) {
    Say("file query of mode " + std::to_string(query.mode) + " answered as missing");
    SendAnswer(caller, FileMissingReply(line_end), TelnetDoEcho);
  } else if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SendAnswer(caller, FileMissingReply(line_end), TelnetDoEcho);
  } else {
    const ReplyClock clock =
        caller.options.zone.empty() ? ReplyClock::Universal : ReplyClock::Local;
    SendAnswer(caller, FileFoundReply(info.st_size, EvenSecondTime(info.st_mtime, clock), line_end),
               TelnetDoEcho);
  }
  if (caller.queries == caller.options.hangup_after_queries) caller.hangup_when_sent = true;
}

void AnswerOffer(Caller& caller) {
  if (caller.options.answer == OfferAnswer::Silent) return;
  caller.answer =
      (caller.options.answer == OfferAnswer::Update ? "u" : "s") + caller.options.line_end;
  caller.answer_due = true;
  caller.answer_time = Clock::now() + std::chrono::milliseconds(caller.options.answer_delay_ms);
}

// --- The transfer ---------------------------------------------------------------

const char* ReceiverFor(int protocol) {
  if (protocol == 5 || protocol == 6) return "rb";
  if (protocol == 7) return "rz";
  return nullptr;
}

void PassOnReceiverOutput(Caller& caller) {
  if (caller.transfer.receiver.output.empty()) return;
  Send(caller, caller.transfer.receiver.output);
  caller.transfer.receiver.output.clear();
}

// The terminal's own receiver: it answers each block as it completes, so a
// transfer takes the time of its bytes and its round trips, no more.
void StartBuiltinTransfer(Caller& caller, bool streaming) {
  Transfer& transfer = caller.transfer;
  transfer.before = StampDirectory(caller.options.icon_dir);
  transfer.builtin = true;
  transfer.receiver = YmodemReceiver{};
  transfer.receiver.streaming = streaming;
  transfer.receiver.sink = DirectorySink(caller.options.icon_dir);
  transfer.last_door_byte = Clock::now();
  StartReceiving(transfer.receiver, MonotonicMs());
  PassOnReceiverOutput(caller);
  Say(std::string("block transfer requested; receiving with the terminal's own ") +
      (streaming ? "YMODEM-G" : "YMODEM") + " receiver");
}

void StartTransfer(Caller& caller, const DoorCommand& request) {
  if (!caller.options.takes_transfers) {
    Say("block transfer requested; ignored");
    return;
  }
  const char* receiver = ReceiverFor(request.protocol);
  if (receiver == nullptr) {
    Say("block transfer with protocol " + std::to_string(request.protocol) + " not supported");
    return;
  }
  if (caller.options.receiver == CallerReceiver::Builtin && request.protocol != 7) {
    StartBuiltinTransfer(caller, request.protocol == 6);
    return;
  }
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0) return;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return;
  }
  Transfer& transfer = caller.transfer;
  transfer.before = StampDirectory(caller.options.icon_dir);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], 0);
    dup2(output[1], 1);
    if (chdir(caller.options.icon_dir.c_str()) != 0) _exit(126);
    // -u keeps the DOS names upper-case, -y replaces icons the terminal holds.
    execlp(receiver, receiver, "-u", "-y", "-q", static_cast<char*>(nullptr));
    std::fprintf(stderr, "ripcaller: cannot start %s: %s\n", receiver, std::strerror(errno));
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  if (pid < 0) {
    close(input[1]);
    close(output[0]);
    Say("cannot start the receiver");
    return;
  }
  transfer.pid = pid;
  transfer.to_receiver = input[1];
  transfer.from_receiver = output[0];
  SetNonBlocking(transfer.to_receiver);
  SetNonBlocking(transfer.from_receiver);
  transfer.queue.clear();
  transfer.last_door_byte = Clock::now();
  Say(std::string("block transfer requested; receiving with ") + receiver);
}

void ReportReceived(Caller& caller) {
  const DirectoryStamps after = StampDirectory(caller.options.icon_dir);
  for (const auto& [name, stamp] : after) {
    const auto old = caller.transfer.before.find(name);
    const bool changed = old == caller.transfer.before.end() || old->second.size != stamp.size ||
                         !SameTime(old->second.mtime, stamp.mtime) ||
                         !SameTime(old->second.ctime, stamp.ctime);
    if (!changed) continue;
    caller.received.push_back(name);
    Say("received " + name + " (" + std::to_string(stamp.size) + " bytes)");
  }
}

// The built-in receiver has its outcome, or is stopped for `why`.
void FinishBuiltinTransfer(Caller& caller, const std::string& why = {}) {
  Transfer& transfer = caller.transfer;
  if (!why.empty()) StopReceiving(transfer.receiver, why);
  PassOnReceiverOutput(caller);
  transfer.builtin = false;
  if (transfer.receiver.outcome != ReceiveOutcome::Received) {
    caller.transfer_failed = true;
    Say("receiver failed: " + ReceiveOutcomeText(transfer.receiver));
  }
  ReportReceived(caller);
  caller.assembler = LineAssembler{};
}

// Waits for the receiver to end (it has closed its output, or is killed).
void FinishTransfer(Caller& caller, bool kill_it) {
  Transfer& transfer = caller.transfer;
  if (transfer.builtin) {
    FinishBuiltinTransfer(caller, kill_it ? "given up" : "");
    return;
  }
  CloseFd(transfer.to_receiver);
  CloseFd(transfer.from_receiver);
  if (kill_it) kill(transfer.pid, SIGKILL);
  int status = 0;
  while (waitpid(transfer.pid, &status, 0) < 0 && errno == EINTR) {
  }
  transfer.pid = -1;
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) {
    caller.transfer_failed = true;
    Say(WIFEXITED(status) ? "receiver failed with exit code " + std::to_string(WEXITSTATUS(status))
                          : std::string("receiver stopped"));
  }
  ReportReceived(caller);
  caller.assembler = LineAssembler{};
}

// The door has gone while the receiver runs: a finished transfer is let end
// by itself, an unfinished one is stopped.
void EndTransferWithLine(Caller& caller) {
  Transfer& transfer = caller.transfer;
  if (transfer.builtin) {
    FinishBuiltinTransfer(caller, "the door closed the line");
    return;
  }
  CloseFd(transfer.to_receiver);
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(2);
  char buffer[512];
  while (Clock::now() < limit) {
    pollfd wait{transfer.from_receiver, POLLIN, 0};
    if (poll(&wait, 1, 100) > 0 && read(transfer.from_receiver, buffer, sizeof buffer) == 0) {
      FinishTransfer(caller, false);
      return;
    }
  }
  FinishTransfer(caller, true);
}

// --- What the door sends --------------------------------------------------------

void HandleLine(Caller& caller, const std::string& line) {
  const DoorCommand command = ReadDoorCommand(line);
  switch (command.kind) {
    case DoorCommandKind::DetectionQuery:
      AnswerDetection(caller);
      break;
    case DoorCommandKind::FileQuery:
      AnswerFileQuery(caller, command);
      break;
    case DoorCommandKind::UpdateOffer:
      AnswerOffer(caller);
      break;
    case DoorCommandKind::BlockTransfer:
      StartTransfer(caller, command);
      break;
    case DoorCommandKind::None:
      break;
  }
}

void TakeFromDoor(Caller& caller, const char* bytes, std::size_t count) {
  Record(caller, bytes, count);
  // The door has the slave open now; from here on its closing is the hang-up.
  CloseFd(caller.held_slave);
  if (caller.transfer.builtin) {
    caller.transfer.last_door_byte = Clock::now();
    const std::size_t used =
        ReceiverTake(caller.transfer.receiver, std::string_view(bytes, count), MonotonicMs());
    PassOnReceiverOutput(caller);
    if (caller.transfer.receiver.outcome == ReceiveOutcome::Running) return;
    FinishBuiltinTransfer(caller);
    // What the door sends after the batch is for the terminal again.
    bytes += used;
    count -= used;
  }
  if (caller.transfer.pid > 0) {
    caller.transfer.queue.append(bytes, count);
    caller.transfer.last_door_byte = Clock::now();
    return;
  }
  for (const std::string& line : TakeLines(caller.assembler, std::string_view(bytes, count))) {
    HandleLine(caller, line);
    if (caller.done || Transferring(caller)) break;
  }
}

// What came from the door as the terminal's data: on a telnet line the
// commands answered (answers are commands, sent as they are) and logged.
std::string DecodeFromDoor(Caller& caller, const char* bytes, std::size_t count) {
  if (!caller.telnet) return std::string(bytes, count);
  std::string replies;
  std::string data = PeerReceive(caller.peer, std::string_view(bytes, count), replies);
  caller.to_line += replies;
  for (; caller.commands_told < caller.peer.commands.size(); ++caller.commands_told) {
    Say("telnet: the door sent " + caller.peer.commands[caller.commands_told]);
  }
  return data;
}

void ReadLine(Caller& caller) {
  char buffer[4096];
  const ssize_t count = read(caller.line, buffer, sizeof buffer);
  if (count > 0) {
    const std::string data = DecodeFromDoor(caller, buffer, static_cast<std::size_t>(count));
    if (!data.empty()) TakeFromDoor(caller, data.data(), data.size());
    return;
  }
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // 0 or EIO: the door's side has closed the line.
  if (Transferring(caller)) EndTransferWithLine(caller);
  CloseFd(caller.line);
  caller.done = true;
}

void WriteLine(Caller& caller) {
  const ssize_t written = write(caller.line, caller.to_line.data(), caller.to_line.size());
  if (written > 0) caller.to_line.erase(0, static_cast<std::size_t>(written));
  if (caller.to_line.empty() && caller.hangup_when_sent) {
    Say("hanging up after file query " + std::to_string(caller.queries));
    HangUp(caller);
  }
}

void ReadReceiver(Caller& caller) {
  char buffer[4096];
  const ssize_t count = read(caller.transfer.from_receiver, buffer, sizeof buffer);
  if (count > 0) {
    Send(caller, std::string(buffer, static_cast<std::size_t>(count)));
  } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
    FinishTransfer(caller, false);
  }
}

void WriteReceiver(Caller& caller) {
  Transfer& transfer = caller.transfer;
  const ssize_t written = write(transfer.to_receiver, transfer.queue.data(), transfer.queue.size());
  if (written > 0) transfer.queue.erase(0, static_cast<std::size_t>(written));
}

// --- The loop -------------------------------------------------------------------

int MillisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

void CheckTimers(Caller& caller) {
  const Clock::time_point now = Clock::now();
  if (caller.answer_due && now >= caller.answer_time) {
    caller.answer_due = false;
    SendAnswer(caller, caller.answer);
  }
  Transfer& transfer = caller.transfer;
  if (transfer.builtin) {
    ReceiverWake(transfer.receiver, MonotonicMs());
    PassOnReceiverOutput(caller);
    if (transfer.receiver.outcome != ReceiveOutcome::Running) FinishBuiltinTransfer(caller);
  }
  if (Transferring(caller) &&
      now - transfer.last_door_byte > std::chrono::seconds(caller.options.transfer_idle_s)) {
    Say("nothing from the door for " + std::to_string(caller.options.transfer_idle_s) +
        " s; giving the transfer up");
    FinishTransfer(caller, true);
  }
  if (now >= caller.deadline) {
    Say("timed out after " + std::to_string(caller.options.timeout_s) + " s");
    if (Transferring(caller)) FinishTransfer(caller, true);
    caller.exit_code = ExitTimeout;
    caller.done = true;
  }
}

void RunCaller(Caller& caller) {
  while (!caller.done) {
    pollfd fds[3];
    int count = 0;
    const short line_events = static_cast<short>(POLLIN | (caller.to_line.empty() ? 0 : POLLOUT));
    fds[count++] = {caller.line, line_events, 0};
    const bool relaying = caller.transfer.pid > 0;  // lrzsz's pipes to watch
    if (relaying) {
      fds[count++] = {caller.transfer.from_receiver, POLLIN, 0};
      const short events = caller.transfer.queue.empty() ? 0 : POLLOUT;
      fds[count++] = {caller.transfer.to_receiver, events, 0};
    }
    int wait_ms = MillisecondsUntil(caller.deadline);
    if (caller.answer_due) wait_ms = std::min(wait_ms, MillisecondsUntil(caller.answer_time));
    if (Transferring(caller)) wait_ms = std::min(wait_ms, 1000);
    if (caller.transfer.builtin) {
      const std::int64_t left = caller.transfer.receiver.deadline_ms - MonotonicMs();
      wait_ms = std::min(wait_ms, static_cast<int>(std::clamp<std::int64_t>(left, 0, 1000)));
    }
    if (poll(fds, static_cast<nfds_t>(count), wait_ms) < 0 && errno != EINTR) {
      Say(std::string("poll: ") + std::strerror(errno));
      caller.done = true;
      break;
    }
    if (fds[0].revents & POLLOUT) WriteLine(caller);
    if (!caller.done && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadLine(caller);
    if (!caller.done && relaying && caller.transfer.pid > 0) {
      if (fds[2].revents & (POLLOUT | POLLERR)) WriteReceiver(caller);
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ReadReceiver(caller);
    }
    if (!caller.done) CheckTimers(caller);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(CallerUsage().c_str(), stdout);
      return ExitDone;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("ripcaller (Quorant Vyse) %.*s\n", static_cast<int>(VyseVersion.size()),
                  VyseVersion.data());
      return ExitDone;
    }
  }
  Caller caller;
  std::string error;
  if (!ParseCallerOptions(argc, argv, caller.options, error)) {
    Say(error);
    std::fputs(CallerUsage().c_str(), stderr);
    return ExitUsage;
  }
  signal(SIGPIPE, SIG_IGN);
  // The terminal's own zone, for its answers alone.
  if (!caller.options.zone.empty()) {
    setenv("TZ", caller.options.zone.c_str(), 1);
    tzset();
  }
  if (!caller.options.record_path.empty()) {
    caller.record =
        open(caller.options.record_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (caller.record < 0) {
      Say("cannot create " + caller.options.record_path);
      return ExitUsage;
    }
  }
  if (!OpenLine(caller)) return ExitUsage;
  if (caller.options.telnet != TelnetMode::Off) {
    caller.telnet = true;
    const PeerBinary modes[] = {PeerBinary::Agree, PeerBinary::Agree, PeerBinary::Refuse,
                                PeerBinary::Silent};
    caller.peer = MakeTelnetPeer(modes[static_cast<int>(caller.options.telnet)]);
  }
  SetNonBlocking(caller.line);
  caller.deadline = Clock::now() + std::chrono::seconds(caller.options.timeout_s);
  RunCaller(caller);
  CloseFd(caller.line);
  CloseFd(caller.held_slave);
  CloseFd(caller.record);
  std::string summary = "the terminal received " + std::to_string(caller.received.size()) +
                        (caller.received.size() == 1 ? " file" : " files");
  for (const std::string& name : caller.received) summary += " " + name;
  Say(summary);
  if (caller.exit_code == ExitDone && caller.transfer_failed) return ExitTransferFailed;
  return caller.exit_code;
}
