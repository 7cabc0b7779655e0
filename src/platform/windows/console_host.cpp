// The console on a Windows host: the screen model drawn through the console
// API on a screen buffer of the door's own (the sysop's window and its
// scrollback come back unchanged at the end), the transcript on standard
// error and in the QU_LOG file, and keys from the console's input.
//
// A door started without a console (a BBS that runs it detached or
// windowless) draws nothing and reads no keys; everything still works. The
// console is never the caller's line (such a line is refused), but on a
// stdio line standard error may be the caller's pipe: until the line is
// known the transcript for standard error is kept back, and on a stdio line
// a standard error that is neither the console nor a disk file is left
// alone. QU_LOG gets every line at once in every case.
#include "platform/console_host.h"

#include <windows.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "platform/host_note_host.h"
#include "platform/windows/console_cells.h"
#include "platform/windows/line_setting.h"
#include "platform/windows/log_file.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_host.h"

namespace {

enum class StderrUse {
  Hold,  // not known yet whether it is the caller's line
  Write,
  Drop,  // perhaps the caller's line, or closed
};

struct ConsoleHost {
  HANDLE console_out = INVALID_HANDLE_VALUE;  // the sysop's screen buffer
  HANDLE screen = INVALID_HANDLE_VALUE;       // the door's own
  bool drawing = false;
  bool painted = false;
  HANDLE console_in = INVALID_HANDLE_VALUE;
  DWORD saved_input_mode = 0;
  bool input_mode_saved = false;
  std::deque<std::uint8_t> keys;
  bool line_known = false;
  StderrUse stderr_use = StderrUse::Hold;
  bool stderr_is_line = false;
  std::vector<std::string> held_lines;
  LogFile log;
};

ConsoleHost host;

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

HANDLE OpenConsole(const wchar_t* name) {
  const HANDLE handle =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  if (!IsConsole(handle)) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

void CloseIfOpen(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// --- Drawing ------------------------------------------------------------------

// The door's own 80x25 buffer, shown in place of the sysop's.
bool MakeScreen() {
  host.screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (host.screen == INVALID_HANDLE_VALUE) return false;
  // A window larger than 80x25 must shrink before the buffer can; where
  // either is refused the screen is drawn in the buffer's top left corner.
  SMALL_RECT window{0, 0, ScreenColumns - 1, ScreenRows - 1};
  SetConsoleWindowInfo(host.screen, TRUE, &window);
  SetConsoleScreenBufferSize(host.screen, COORD{ScreenColumns, ScreenRows});
  if (!SetConsoleActiveScreenBuffer(host.screen)) {
    CloseIfOpen(host.screen);
    return false;
  }
  return true;
}

void StopDrawing() {
  if (host.screen != INVALID_HANDLE_VALUE && host.console_out != INVALID_HANDLE_VALUE) {
    SetConsoleActiveScreenBuffer(host.console_out);
  }
  CloseIfOpen(host.screen);
  host.drawing = false;
  host.painted = false;
}

void Paint(const ScreenModel& screen) {
  if (!host.drawing) return;
  if (host.screen == INVALID_HANDLE_VALUE && !MakeScreen()) {
    host.drawing = false;
    return;
  }
  if (!host.painted) SetConsoleActiveScreenBuffer(host.screen);
  const ConsoleCells cells = ScreenCells(screen);
  SMALL_RECT region{0, 0, ScreenColumns - 1, ScreenRows - 1};
  if (!WriteConsoleOutputW(host.screen, cells.data(), COORD{ScreenColumns, ScreenRows}, COORD{0, 0},
                           &region)) {
    StopDrawing();
    return;
  }
  SetConsoleCursorPosition(host.screen, COORD{static_cast<SHORT>(screen.column - 1),
                                              static_cast<SHORT>(screen.row - 1)});
  host.painted = true;
}

// --- Transcript ---------------------------------------------------------------

bool WriteAll(HANDLE handle, std::string_view data) {
  while (!data.empty()) {
    DWORD put = 0;
    if (!WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &put, nullptr) ||
        put == 0) {
      return false;
    }
    data.remove_prefix(put);
  }
  return true;
}

// A console shows UTF-16 whatever its code page; anything else gets UTF-8.
bool WriteStderrLine(const std::string& line) {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsole(handle)) {
    const std::wstring wide = Widen(line);
    DWORD put = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr) != 0;
  }
  return WriteAll(handle, line);
}

void WriteHeldLines() {
  for (const std::string& line : host.held_lines) {
    if (!WriteStderrLine(line)) {
      host.stderr_use = StderrUse::Drop;
      break;
    }
  }
  host.held_lines.clear();
}

bool StderrOpen() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A standard error that cannot be the caller's pipe or socket.
bool StderrIsOwnPlace() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return IsConsole(handle) || GetFileType(handle) == FILE_TYPE_DISK;
}

void Decide(LineHandles kind) {
  host.line_known = true;
  if (!StderrOpen()) {
    host.stderr_use = StderrUse::Drop;
  } else if (kind == LineHandles::StandardIo && !StderrIsOwnPlace()) {
    host.stderr_use = StderrUse::Drop;
    host.stderr_is_line = true;
  } else {
    host.stderr_use = StderrUse::Write;
  }
  if (host.stderr_use == StderrUse::Write) WriteHeldLines();
  host.held_lines.clear();
}

// The run ends without a line: whether standard input and output may be a
// caller's line that the door never took (a pipe or socket, and a QU_COMn
// that means stdio).
bool StandardIoMayBeTheLine() {
  if (GetFileType(GetStdHandle(STD_INPUT_HANDLE)) != FILE_TYPE_PIPE) return false;
  for (int port = 0; port < 4; ++port) {
    LineSetting setting;
    std::string error;
    if (ReadLineSetting(port, setting, error) && setting.kind == LineKind::Stdio) return true;
  }
  return false;
}

void ToStderr(const std::string& line) {
  switch (host.stderr_use) {
    case StderrUse::Hold:
      host.held_lines.push_back(line);
      break;
    case StderrUse::Write:
      if (!WriteStderrLine(line)) host.stderr_use = StderrUse::Drop;
      break;
    case StderrUse::Drop:
      break;
  }
}

// --- Keyboard ------------------------------------------------------------------

void TakeKeyboard() {
  host.console_in = OpenConsole(L"CONIN$");
  if (host.console_in == INVALID_HANDLE_VALUE) return;
  if (!GetConsoleMode(host.console_in, &host.saved_input_mode)) return;
  host.input_mode_saved = true;
  // Ctrl-C stays the console's stop (ENABLE_PROCESSED_INPUT). Quick edit
  // would freeze the door's drawing whenever the sysop clicks the window.
  DWORD mode = host.saved_input_mode;
  mode &= ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE | ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT);
  mode |= ENABLE_EXTENDED_FLAGS | ENABLE_PROCESSED_INPUT;
  SetConsoleMode(host.console_in, mode);
}

void ReleaseKeyboard() {
  if (host.input_mode_saved) SetConsoleMode(host.console_in, host.saved_input_mode);
  host.input_mode_saved = false;
  CloseIfOpen(host.console_in);
  host.keys.clear();
}

void ReadAvailable() {
  if (host.console_in == INVALID_HANDLE_VALUE) return;
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(host.console_in, &waiting) || waiting == 0) return;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(host.console_in, records, 64, &got) || got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      const std::string bytes = KeysFromEvent(key);
      for (WORD repeat = 0; repeat < std::max<WORD>(1, key.wRepeatCount); ++repeat) {
        for (char c : bytes) host.keys.push_back(static_cast<std::uint8_t>(c));
      }
    }
  }
}

bool PumpKeys(DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    ReadAvailable();
    if (!host.keys.empty()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    const DWORD left = static_cast<DWORD>(deadline - now);
    if (host.console_in == INVALID_HANDLE_VALUE) {
      WaitOrStop(nullptr, 0, left);
      return false;
    }
    WaitOrStop(&host.console_in, 1, left);
  }
}

}  // namespace

void StartConsoleHost() {
  StopDrawing();
  ReleaseKeyboard();
  CloseIfOpen(host.console_out);
  CloseLogFile(host.log);
  host = ConsoleHost{};
  host.log = LogFileFromEnvironment();
  host.console_out = OpenConsole(L"CONOUT$");
  host.drawing = host.console_out != INVALID_HANDLE_VALUE;
  if (host.drawing) TakeKeyboard();
}

void ConsoleNoteLineEnabled(LineHandles kind) {
  if (!host.line_known) Decide(kind);
}

void ConsoleNoteChildRan() {
  // A child may have shown another screen buffer, or changed the input mode.
  host.painted = false;
  if (host.input_mode_saved) {
    DWORD mode = host.saved_input_mode;
    mode &= ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE | ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT);
    mode |= ENABLE_EXTENDED_FLAGS | ENABLE_PROCESSED_INPUT;
    SetConsoleMode(host.console_in, mode);
  }
}

bool ConsoleStderrIsLine() {
  return host.stderr_is_line;
}

void ConsoleRingBell() {
  if (host.console_out == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  WriteConsoleW(host.console_out, L"\a", 1, &put, nullptr);
}

std::uint8_t HostStartingAttribute() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (host.console_out != INVALID_HANDLE_VALUE &&
      GetConsoleScreenBufferInfo(host.console_out, &info)) {
    return static_cast<std::uint8_t>(info.wAttributes & 0xFF);
  }
  return 0x07;
}

int HostDrawScreen(const ScreenModel& screen) {
  Paint(screen);
  return 0;
}

void HostStderrLine(std::string_view text) {
  ToStderr(std::string(text) + "\r\n");
}

std::string HostAppendLog(std::string_view port_label, std::string_view text) {
  std::string why;
  return AppendLogLine(host.log, port_label, text, why) == LogWrite::FirstFailure ? why
                                                                                  : std::string();
}

void HostSetLogPort(const std::string& port_label) {
  SetEnvValue(LogPortVariable, port_label);
}

bool HostKeyPressed() {
  return PumpKeys(0);
}

std::uint8_t HostReadKey() {
  while (!PumpKeys(1000)) {
    if (host.console_in == INVALID_HANDLE_VALUE) return 0;  // no key can ever come
  }
  const std::uint8_t key = host.keys.front();
  host.keys.pop_front();
  return key;
}

bool HostWaitForKey(int ms) {
  return PumpKeys(ms > 0 ? static_cast<DWORD>(ms) : 0);
}

void HostRestoreConsole() {
  NoteRunEnding();
  if (!host.line_known)
    Decide(StandardIoMayBeTheLine() ? LineHandles::StandardIo : LineHandles::None);
  StopDrawing();
  ReleaseKeyboard();
  if (host.stderr_use == StderrUse::Write) WriteHeldLines();
  CloseLogFile(host.log);
  NoteHostReleased();
}
