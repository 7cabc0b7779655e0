#include "platform/windows/serial_line.h"

#include <algorithm>

#include "platform/windows/file_names.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_host.h"

namespace {

bool IsSocket(SOCKET socket) {
  int type = 0;
  int length = sizeof type;
  return getsockopt(socket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0;
}

void StartWinsock() {
  // Counted by Windows; the door and qu_send.exe stay in it to the end.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// A handle inherited from the BBS can be read, and shows the caller's
// hang-up, but asking or sending on it fails (WSAENOTSOCK under wine, and
// with some security software on Windows) until this process has a socket
// of its own for the connection. False when `inherited` is no socket.
bool AdoptSocket(SOCKET inherited, LineState& line) {
  WSAPROTOCOL_INFOW info{};
  SOCKET own = INVALID_SOCKET;
  if (WSADuplicateSocketW(inherited, GetCurrentProcessId(), &info) == 0) {
    own = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                     WSA_FLAG_OVERLAPPED);
  }
  if (own == INVALID_SOCKET && !IsSocket(inherited)) return false;
  line.medium = Medium::Socket;
  line.inherited_socket = inherited;
  line.socket = own != INVALID_SOCKET ? own : inherited;
  line.socket_owned = own != INVALID_SOCKET;
  return true;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

bool SetUpSerial(LineState& line, std::string& error) {
  line.saved_dcb.DCBlength = sizeof line.saved_dcb;
  if (!GetCommState(line.read_handle, &line.saved_dcb)) {
    error = "not a serial port";
    return false;
  }
  GetCommTimeouts(line.read_handle, &line.saved_timeouts);
  line.settings_saved = true;
  DWORD status = 0;
  line.modem = GetCommModemStatus(line.read_handle, &status) != 0;
  line.dcd_seen_on = line.modem && (status & MS_RLSD_ON) != 0;
  line.medium = Medium::Serial;
  if (!TakeSerialRaw(line)) {
    error = "the port refused its settings";
    return false;
  }
  return true;
}

// An inherited handle: a port, a pipe or a socket.
bool AdoptHandle(HANDLE read, HANDLE write, LineState& line, std::string& error) {
  if (read == nullptr || read == INVALID_HANDLE_VALUE || write == nullptr ||
      write == INVALID_HANDLE_VALUE) {
    error = "the handle is not open";
    return false;
  }
  if (GetFileType(read) == FILE_TYPE_PIPE && AdoptSocket(reinterpret_cast<SOCKET>(read), line)) {
    return true;
  }
  line.read_handle = read;
  line.write_handle = write;
  switch (GetFileType(read)) {
    case FILE_TYPE_PIPE:
      line.medium = Medium::Pipe;
      // Windows lets one synchronous handle do one thing at a time: a thread
      // waiting to read would hold the door's writes back. One handle both
      // ways is asked how much it holds instead.
      if (read != write && !line.reader.Start(read)) {
        error = "no thread to read the pipe (error " + std::to_string(GetLastError()) + ")";
        return false;
      }
      return true;
    case FILE_TYPE_DISK:
      line.medium = Medium::File;
      return true;
    case FILE_TYPE_CHAR:
      if (IsConsole(read)) {
        error = "the console is the sysop's, not a caller's line";
        return false;
      }
      return SetUpSerial(line, error);
    default:
      error = "the handle is not open";
      return false;
  }
}

// A read returns as soon as a byte is there, or after the read wait with
// none; a write gives up after the write wait. Both go in one call, made
// only when one of them changes.
void ApplyWaits(LineState& line, DWORD read_ms, DWORD write_ms) {
  if (read_ms == line.read_wait_ms && write_ms == line.write_wait_ms) return;
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = read_ms;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = write_ms;
  if (SetCommTimeouts(line.read_handle, &timeouts)) {
    line.read_wait_ms = read_ms;
    line.write_wait_ms = write_ms;
  }
}

}  // namespace

// The handles or socket of the line, before any byte goes over it.
static bool OpenMedium(const LineSetting& setting, LineState& line, std::string& error);

bool OpenLineState(const LineSetting& setting, LineState& line, std::string& error) {
  if (!OpenMedium(setting, line, error)) return false;
  StartLineTelnet(line);
  return true;
}

static bool OpenMedium(const LineSetting& setting, LineState& line, std::string& error) {
  StartWinsock();
  line.setting = setting;
  switch (setting.kind) {
    case LineKind::Stdio:
      if (!AdoptHandle(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), line,
                       error)) {
        error = "standard input and output: " + error;
        return false;
      }
      return true;
    case LineKind::Socket: {
      if (!AdoptSocket(static_cast<SOCKET>(setting.handle), line)) {
        error = "socket " + std::to_string(setting.handle) + " is not an open socket";
        return false;
      }
      return true;
    }
    case LineKind::Handle: {
      const HANDLE handle = reinterpret_cast<HANDLE>(setting.handle);
      if (!AdoptHandle(handle, handle, line, error)) {
        error = "handle " + std::to_string(setting.handle) + ": " + error;
        return false;
      }
      return true;
    }
    case LineKind::Device: {
      // No sharing: another program (or another node) on the same port
      // would take the caller's bytes.
      const HANDLE port =
          CreateFileW(Widen(setting.device_path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (port == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        error = "cannot open " + setting.device_path + ": " + ErrorText(failure) + " (error " +
                std::to_string(failure) + ")";
        return false;
      }
      line.read_handle = port;
      line.write_handle = port;
      line.handle_owned = true;
      if (GetFileType(port) != FILE_TYPE_CHAR || !SetUpSerial(line, error)) {
        if (error.empty()) error = "not a serial port";
        error = setting.device_path + ": " + error;
        CloseLineState(line);
        return false;
      }
      return true;
    }
  }
  error = "unknown line kind";
  return false;
}

void CloseLineState(LineState& line) {
  line.reader.Stop();
  if (line.medium == Medium::Socket) {
    if (line.socket_owned) closesocket(line.socket);
    line.socket = INVALID_SOCKET;
    line.socket_owned = false;
    return;
  }
  if (line.settings_saved) {
    SetCommState(line.read_handle, &line.saved_dcb);
    SetCommTimeouts(line.read_handle, &line.saved_timeouts);
    line.settings_saved = false;
  }
  if (line.handle_owned) CloseHandle(line.read_handle);
  line.handle_owned = false;
  line.read_handle = INVALID_HANDLE_VALUE;
  line.write_handle = INVALID_HANDLE_VALUE;
}

bool TakeSerialRaw(LineState& line) {
  DCB raw = line.saved_dcb;
  raw.DCBlength = sizeof raw;
  raw.fBinary = TRUE;
  raw.fParity = FALSE;
  raw.fOutX = FALSE;
  raw.fInX = FALSE;
  raw.fErrorChar = FALSE;
  raw.fNull = FALSE;
  raw.fAbortOnError = FALSE;
  raw.fDsrSensitivity = FALSE;
  raw.fTXContinueOnXoff = TRUE;
  if (line.speed_bps != 0) raw.BaudRate = line.speed_bps;
  if (line.flow) {
    raw.fOutxCtsFlow = TRUE;
    raw.fRtsControl = RTS_CONTROL_HANDSHAKE;
  }
  if (!SetCommState(line.read_handle, &raw)) return false;
  // Timeouts are set again for each wait.
  line.read_wait_ms = 0;
  line.write_wait_ms = 0;
  SetSerialReadWait(line, 1);
  return true;
}

void SetSerialReadWait(LineState& line, DWORD ms) {
  ApplyWaits(line, ms, line.write_wait_ms == 0 ? 1 : line.write_wait_ms);
}

void SetSerialWriteWait(LineState& line, DWORD ms) {
  ApplyWaits(line, line.read_wait_ms == 0 ? 1 : line.read_wait_ms, ms);
}

void PrepareLineForChild(LineState& line) {
  if (line.reader.Running()) {
    line.child_input = line.reader.StartRelay();
  } else if (line.medium == Medium::Socket) {
    SetHandleInformation(reinterpret_cast<HANDLE>(line.inherited_socket), HANDLE_FLAG_INHERIT,
                         HANDLE_FLAG_INHERIT);
  } else if (line.read_handle != INVALID_HANDLE_VALUE) {
    SetHandleInformation(line.read_handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
}

void LineBackFromChild(LineState& line) {
  line.reader.EndRelay();
  line.child_input = nullptr;
}

std::string ChildLineSetting(const LineState& line) {
  if (line.setting.kind != LineKind::Device && !line.setting.telnet) return {};
  LineSetting child = line.setting;
  if (child.kind == LineKind::Device) {
    child.kind = LineKind::Handle;
    child.handle = HandleToULong(line.read_handle);
  }
  return SettingText(child, TelnetSessionText(line.telnet));
}

namespace {

// A pipe has nothing to wait on: it is looked at this often.
constexpr DWORD PipePollMs = 10;
// A wait that cannot be tied to the stop event goes in slices this long.
constexpr DWORD WriteSliceMs = 50;
// The longest a telnet line is given to take the door's requests and
// answers; a line that will not take a few bytes in that time fails at the
// door's next byte anyway.
constexpr DWORD TelnetReplyLimitMs = 2000;

// --- Socket ---------------------------------------------------------------------

// 1 when the socket has something to read (or has closed), 0 after `ms`,
// -1 when it failed.
int WaitSocket(SOCKET socket, bool for_writing, DWORD ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  fd_set errors;
  FD_ZERO(&errors);
  FD_SET(socket, &errors);
  timeval limit{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
  const int ready =
      select(0, for_writing ? nullptr : &set, for_writing ? &set : nullptr, &errors, &limit);
  if (ready == SOCKET_ERROR) return -1;
  if (ready > 0 && FD_ISSET(socket, &errors)) return -1;
  return ready > 0 ? 1 : 0;
}

// --- Reading ------------------------------------------------------------------

void Keep(LineState& line, DWORD count) {
  line.ahead_next = 0;
  line.ahead_end = static_cast<int>(count);
}

ReadResult ReadSocket(LineState& line, DWORD wait_ms) {
  const int ready = WaitSocket(line.socket, false, wait_ms);
  if (ready == 0) return ReadResult::Nothing;
  if (ready > 0) {
    const int count = recv(line.socket, reinterpret_cast<char*>(line.ahead.data()),
                           static_cast<int>(line.ahead.size()), 0);
    if (count > 0) {
      Keep(line, static_cast<DWORD>(count));
      return ReadResult::Data;
    }
    if (count == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return ReadResult::Nothing;
  }
  // End of stream, a reset, or a socket that is no more: the caller is gone.
  line.carrier_lost = true;
  return ReadResult::Gone;
}

const ComPort& Com(const LineState& line) {
  return line.com != nullptr ? *line.com : RealComPort();
}

ReadResult ReadSerial(LineState& line, DWORD wait_ms) {
  SetSerialReadWait(line, std::max<DWORD>(1, wait_ms));
  const ComPort& com = Com(line);
  DWORD got = 0;
  DWORD error = 0;
  if (!com.read(line.read_handle, line.ahead.data(), static_cast<DWORD>(line.ahead.size()), got,
                error)) {
    if (MeansDeviceGone(error)) {
      line.carrier_lost = true;
      return ReadResult::Gone;
    }
    // A line error that ended the read (a port set to abort on errors) is
    // cleared, and the line goes on; the rest of the wait is still waited.
    DWORD line_errors = 0;
    com.clear_errors(line.read_handle, line_errors, error);
    WaitOrStop(nullptr, 0, wait_ms);
    return ReadResult::Nothing;
  }
  if (got > 0) {
    Keep(line, got);
    return ReadResult::Data;
  }
  if (ComCallerGone(com, line.read_handle, line.dcd_seen_on)) {
    line.carrier_lost = true;
    return ReadResult::Gone;
  }
  return ReadResult::Nothing;
}

ReadResult ReadPipe(LineState& line, DWORD wait_ms) {
  if (line.reader.Running()) {
    std::size_t got = 0;
    switch (line.reader.Take(line.ahead.data(), line.ahead.size(), wait_ms, got)) {
      case PipeReader::Result::Data:
        Keep(line, static_cast<DWORD>(got));
        return ReadResult::Data;
      case PipeReader::Result::Nothing:
        return ReadResult::Nothing;
      case PipeReader::Result::Gone:
        line.carrier_lost = true;
        return ReadResult::Gone;
    }
  }
  // A pipe cannot be waited on: it is asked how much it holds.
  const ULONGLONG deadline_ms = GetTickCount64() + wait_ms;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(line.read_handle, nullptr, 0, nullptr, &available, nullptr)) {
      line.carrier_lost = true;  // the BBS closed its end
      return ReadResult::Gone;
    }
    if (available > 0) {
      DWORD got = 0;
      const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(line.ahead.size()));
      if (!ReadFile(line.read_handle, line.ahead.data(), want, &got, nullptr) || got == 0) {
        line.carrier_lost = true;
        return ReadResult::Gone;
      }
      Keep(line, got);
      return ReadResult::Data;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline_ms) return ReadResult::Nothing;
    const DWORD left = static_cast<DWORD>(deadline_ms - now);
    // Woken early by a stop, which the caller looks at.
    WaitForSingleObject(StopEvent(), std::min(left, PipePollMs));
  }
}

// A file as standard input: its bytes, then the caller has gone.
ReadResult ReadFileLine(LineState& line) {
  DWORD got = 0;
  if (!ReadFile(line.read_handle, line.ahead.data(), static_cast<DWORD>(line.ahead.size()), &got,
                nullptr) ||
      got == 0) {
    line.carrier_lost = true;
    return ReadResult::Gone;
  }
  Keep(line, got);
  return ReadResult::Data;
}

ReadResult ReadRaw(LineState& line, DWORD wait_ms) {
  switch (line.medium) {
    case Medium::Socket:
      return ReadSocket(line, wait_ms);
    case Medium::Serial:
      return ReadSerial(line, wait_ms);
    case Medium::Pipe:
      return ReadPipe(line, wait_ms);
    case Medium::File:
      return ReadFileLine(line);
  }
  return ReadResult::Gone;
}

}  // namespace

ReadResult LineRead(LineState& line, DWORD wait_ms) {
  const ReadResult result = ReadRaw(line, wait_ms);
  if (result != ReadResult::Data || !line.setting.telnet) return result;
  std::string replies;
  const std::size_t data = TelnetReceive(line.telnet, line.ahead.data(),
                                         static_cast<std::size_t>(line.ahead_end), replies);
  LineWriteAll(line, replies, TelnetReplyLimitMs);
  line.ahead_next = 0;
  line.ahead_end = static_cast<int>(data);
  return data > 0 ? ReadResult::Data : ReadResult::Nothing;
}

namespace {

// --- Writing ------------------------------------------------------------------

WriteResult WriteSocket(LineState& line, std::string_view bytes, DWORD wait_ms, std::size_t& sent) {
  const int ready = WaitSocket(line.socket, true, wait_ms);
  if (ready == 0) return WriteResult::NotYet;
  if (ready > 0) {
    const int put = send(line.socket, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (put > 0) {
      sent = static_cast<std::size_t>(put);
      return WriteResult::Sent;
    }
    if (put == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return WriteResult::NotYet;
  }
  line.carrier_lost = true;
  return WriteResult::Gone;
}

WriteResult WriteSerial(LineState& line, std::string_view bytes, DWORD wait_ms, std::size_t& sent) {
  SetSerialWriteWait(line, std::max<DWORD>(1, wait_ms));
  DWORD put = 0;
  const ULONGLONG started_ms = GetTickCount64();
  if (!WriteFile(line.write_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                 nullptr)) {
    line.carrier_lost = true;
    return WriteResult::Gone;
  }
  if (put > 0) {
    sent = put;
    return WriteResult::Sent;
  }
  // A port that would not take the bytes answers only when its timeout has
  // run out. Wine's serial driver reports 0 bytes written at once although
  // the bytes go out: an early answer is the bytes taken.
  if (GetTickCount64() - started_ms < wait_ms / 2) {
    sent = bytes.size();
    return WriteResult::Sent;
  }
  return WriteResult::NotYet;
}

WriteResult WritePipe(LineState& line, std::string_view bytes, std::size_t& sent) {
  DWORD put = 0;
  if (!WriteFile(line.write_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                 nullptr) ||
      put == 0) {
    line.carrier_lost = true;
    return WriteResult::Gone;
  }
  sent = put;
  return WriteResult::Sent;
}

}  // namespace

WriteResult LineWrite(LineState& line, std::string_view bytes, DWORD wait_ms, std::size_t& sent) {
  sent = 0;
  if (bytes.empty()) return WriteResult::Sent;
  switch (line.medium) {
    case Medium::Socket:
      return WriteSocket(line, bytes, wait_ms, sent);
    case Medium::Serial:
      return WriteSerial(line, bytes, wait_ms, sent);
    case Medium::Pipe:
    case Medium::File:
      return WritePipe(line, bytes, sent);
  }
  return WriteResult::Gone;
}

WriteResult LineWriteAll(LineState& line, std::string_view bytes, DWORD wait_ms,
                         bool through_stop) {
  ULONGLONG last_progress_ms = GetTickCount64();
  while (!bytes.empty()) {
    if (line.carrier_lost) return WriteResult::Gone;
    const ULONGLONG waited = GetTickCount64() - last_progress_ms;
    if (waited >= wait_ms || (StopRequested() && !through_stop)) return WriteResult::NotYet;
    const DWORD slice = std::min<DWORD>(WriteSliceMs, static_cast<DWORD>(wait_ms - waited));
    std::size_t sent = 0;
    switch (LineWrite(line, bytes, std::max<DWORD>(slice, 1), sent)) {
      case WriteResult::Sent:
        bytes.remove_prefix(std::min(sent, bytes.size()));
        last_progress_ms = GetTickCount64();
        break;
      case WriteResult::Gone:
        return WriteResult::Gone;
      case WriteResult::NotYet:
        break;
    }
  }
  return WriteResult::Sent;
}

std::string LineEncode(const LineState& line, std::string_view data) {
  if (!line.setting.telnet) return std::string(data);
  std::string encoded;
  TelnetEncode(line.telnet, data, encoded);
  return encoded;
}

void StartLineTelnet(LineState& line) {
  if (!line.setting.telnet) return;
  if (ReadTelnetSessionText(line.setting.telnet_session, line.telnet)) return;
  std::string requests;
  TelnetStart(line.telnet, requests);
  LineWriteAll(line, requests, TelnetReplyLimitMs);
}

const ComPort& RealComPort() {
  static const ComPort port = {
      [](HANDLE handle, std::uint8_t* bytes, DWORD size, DWORD& got, DWORD& error) {
        const bool read = ReadFile(handle, bytes, size, &got, nullptr) != 0;
        error = read ? ERROR_SUCCESS : GetLastError();
        return read;
      },
      [](HANDLE handle, DWORD& line_errors, DWORD& error) {
        COMSTAT status{};
        const bool cleared = ClearCommError(handle, &line_errors, &status) != 0;
        error = cleared ? ERROR_SUCCESS : GetLastError();
        return cleared;
      },
      [](HANDLE handle, DWORD& status, DWORD& error) {
        const bool known = GetCommModemStatus(handle, &status) != 0;
        error = known ? ERROR_SUCCESS : GetLastError();
        return known;
      },
  };
  return port;
}

bool MeansDeviceGone(DWORD error) {
  switch (error) {
    case ERROR_NOT_READY:             // wine: the pseudo-terminal's far end closed
    case ERROR_BAD_COMMAND:           // a USB adapter pulled out
    case ERROR_GEN_FAILURE:           // the device no longer answers
    case ERROR_ACCESS_DENIED:         // the open handle's device is gone
    case ERROR_INVALID_HANDLE:        // the handle itself is gone
    case ERROR_DEVICE_NOT_CONNECTED:  // the adapter is gone
    case ERROR_DEVICE_REMOVED:
      return true;
    default:
      return false;
  }
}

bool ComCallerGone(const ComPort& port, HANDLE handle, bool& dcd_seen_on) {
  // Line errors are noise on a live line: cleared, and nothing more.
  DWORD line_errors = 0;
  DWORD error = 0;
  if (!port.clear_errors(handle, line_errors, error) && MeansDeviceGone(error)) return true;
  DWORD status = 0;
  if (!port.modem_status(handle, status, error)) return MeansDeviceGone(error);
  if ((status & MS_RLSD_ON) != 0) {
    dcd_seen_on = true;
    return false;
  }
  return dcd_seen_on;
}

std::int16_t SerialCarrier(LineState& line) {
  if (!line.carrier_lost && ComCallerGone(Com(line), line.read_handle, line.dcd_seen_on)) {
    line.carrier_lost = true;
  }
  return line.carrier_lost ? 0 : 1;
}
