// qu_vyse: the door. The BBS starts it for one caller; it takes no arguments.
#include "control/main_sequence.h"
#include "platform/program.h"

int main() {
  StartHost();
  return RunProgram(RunMainSequence);
}
