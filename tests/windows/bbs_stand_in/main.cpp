// bbs_stand_in.exe: plays a Windows BBS for the whole-process tests. It
// listens on a loopback port (printed as "port N" on standard output),
// accepts one caller, and starts the door as Synchronet does with a native
// door: the caller's Winsock handle inheritable, its number in the
// environment (QU_COM<PORT>=socket:N), the door waited for. Afterwards it
// says how the door ended ("door exit N") and shows that the BBS's own
// handle still works by sending "back at the BBS" to the caller.
//
//   bbs_stand_in PORT[,telnet] [NAME=VALUE...] PROGRAM [ARGS...]
//   bbs_stand_in pipes [NAME=VALUE...] PROGRAM [ARGS...]
//   bbs_stand_in - [NAME=VALUE...] PROGRAM [ARGS...]   (a caller on a serial
//                                                       port: no socket)
//   bbs_stand_in stdio [NAME=VALUE...] PROGRAM [ARGS...]
//
// With "pipes" the door gets the caller as Synchronet's standard I/O mode
// gives it: anonymous pipes made with CreatePipe as standard input, output
// and error, the BBS carrying bytes between them and the caller's socket;
// the caller hanging up closes the door's input. With "stdio" the caller is
// on the stand-in's own standard input and output (a Linux program's pipes,
// under wine), which the door inherits; the report goes to standard error.
//
// The settings are put in the door's environment, as a BBS's door wrapper
// would (wine sets COMSPEC itself, whatever the Linux side says).
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winsock2.h>

#include <cstdio>
#include <string>

namespace {

// Listens on a loopback port, says which, and takes one caller.
SOCKET AcceptCaller() {
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "bbs_stand_in: cannot listen (%d)\n", WSAGetLastError());
    return INVALID_SOCKET;
  }
  std::printf("port %d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  const SOCKET caller = accept(listener, nullptr, nullptr);
  closesocket(listener);
  return caller;
}

struct Relay {
  SOCKET caller = INVALID_SOCKET;
  HANDLE door_input = nullptr;   // the BBS's end of the door's standard input
  HANDLE door_output = nullptr;  // the BBS's end of the door's standard output
};

// The caller's bytes into the door's input; the caller gone, its end closed.
DWORD WINAPI CallerToDoor(void* parameter) {
  Relay& relay = *static_cast<Relay*>(parameter);
  char buffer[4096];
  for (;;) {
    const int got = recv(relay.caller, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    DWORD put = 0;
    if (!WriteFile(relay.door_input, buffer, static_cast<DWORD>(got), &put, nullptr)) break;
  }
  CloseHandle(relay.door_input);
  return 0;
}

// The door's output to the caller, until the door and all it started have
// closed the pipe.
DWORD WINAPI DoorToCaller(void* parameter) {
  Relay& relay = *static_cast<Relay*>(parameter);
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(relay.door_output, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    if (send(relay.caller, buffer, static_cast<int>(got), 0) != static_cast<int>(got)) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bbs_stand_in PORT PROGRAM [ARGS...]\n");
    return 2;
  }
  // Lines end in LF alone, for the tests that read them on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
  const std::string mode = argv[1];
  const bool with_pipes = mode == "pipes";
  const bool with_socket = mode != "-" && mode != "stdio";
  FILE* report = mode == "stdio" ? stderr : stdout;
  SOCKET caller = INVALID_SOCKET;
  Relay relay;
  HANDLE door_stdin = nullptr;
  HANDLE door_stdout = nullptr;
  if (with_pipes) {
    relay.caller = caller = AcceptCaller();
    if (caller == INVALID_SOCKET) return 2;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    if (!CreatePipe(&door_stdin, &relay.door_input, &inheritable, 0) ||
        !CreatePipe(&relay.door_output, &door_stdout, &inheritable, 0)) {
      std::fprintf(stderr, "bbs_stand_in: no pipes (%lu)\n", GetLastError());
      return 2;
    }
    SetHandleInformation(relay.door_input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(relay.door_output, HANDLE_FLAG_INHERIT, 0);
  } else if (with_socket) {
    caller = AcceptCaller();
    if (caller == INVALID_SOCKET) return 2;
    SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT,
                         HANDLE_FLAG_INHERIT);
    // "2,telnet": QU_COM2=socket:N,telnet, a BBS that leaves telnet to the door.
    const std::string port = argv[1];
    const std::size_t comma = port.find(',');
    const std::string variable = "QU_COM" + port.substr(0, comma);
    const std::string value = "socket:" + std::to_string(static_cast<unsigned long long>(caller)) +
                              (comma == std::string::npos ? "" : port.substr(comma));
    SetEnvironmentVariableA(variable.c_str(), value.c_str());
  }

  int first = 2;
  for (; first < argc; ++first) {
    const std::string setting = argv[first];
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos || equals == 0) break;
    SetEnvironmentVariableA(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str());
  }
  if (first >= argc) {
    std::fprintf(stderr, "bbs_stand_in: no program to start\n");
    return 2;
  }
  std::string command_line;
  for (int i = first; i < argc; ++i) {
    if (i > first) command_line += ' ';
    command_line += '"' + std::string(argv[i]) + '"';
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (with_pipes) {
    // Standard error too, as Synchronet does: the door must keep it off.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = door_stdin;
    startup.hStdOutput = door_stdout;
    startup.hStdError = door_stdout;
  }
  PROCESS_INFORMATION door{};
  if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &door)) {
    std::fprintf(stderr, "bbs_stand_in: cannot start %s (%lu)\n", argv[first], GetLastError());
    return 2;
  }
  CloseHandle(door.hThread);
  HANDLE to_caller = nullptr;
  if (with_pipes) {
    // Only the door holds its ends now: its output ends when it does.
    CloseHandle(door_stdin);
    CloseHandle(door_stdout);
    CreateThread(nullptr, 0, CallerToDoor, &relay, 0, nullptr);
    to_caller = CreateThread(nullptr, 0, DoorToCaller, &relay, 0, nullptr);
  }
  WaitForSingleObject(door.hProcess, INFINITE);
  if (to_caller != nullptr) WaitForSingleObject(to_caller, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(door.hProcess, &code);
  CloseHandle(door.hProcess);
  std::fprintf(report, "door exit %lu\n", code);
  std::fflush(report);
  if (!with_socket) return 0;
  const char back[] = "back at the BBS\r\n";
  const int sent = send(caller, back, sizeof back - 1, 0);
  std::printf("bbs send %d\n", sent);
  std::fflush(stdout);
  shutdown(caller, SD_SEND);
  closesocket(caller);
  return 0;
}
