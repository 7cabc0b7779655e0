// Start-up of the Windows host: the stop handling, Winsock, the console.
#include "platform/console.h"
#include "platform/program.h"
#include "platform/windows/windows_host.h"

void StartHost() {
  StartStopHandling();
  StartSerialHost();
  StartConsoleHost();
  StartConsole();
}
