// qu_send: the door's external sender, on every host (qu_send.h).
#include "qu_send.h"

int main(int argc, char** argv) {
  return RunQuSend(argc, argv);
}
