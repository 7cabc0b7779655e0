// signal_state: a test-only program that stands in for one the sender
// starts (lrzsz's sb), and says how it started: for each signal that matters
// to the door and its sender, whether it is held back and whether it is
// ignored, one line each ("SIGTERM let through, default"), into the file
// that SIGNAL_STATE_FILE names. Then it exits 1, as a sender that fails.
// A shell script cannot tell: the shell clears the mask it was started with.
#include <signal.h>

#include <cstdio>
#include <cstdlib>

int main() {
  const char* path = std::getenv("SIGNAL_STATE_FILE");
  if (path == nullptr) return 2;
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return 2;
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  const struct {
    int number;
    const char* name;
  } signals[] = {{SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGPIPE, "SIGPIPE"},
                 {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGCHLD, "SIGCHLD"}};
  for (const auto& s : signals) {
    struct sigaction action {};
    sigaction(s.number, nullptr, &action);
    std::fprintf(out, "%s %s, %s\n", s.name,
                 sigismember(&blocked, s.number) == 1 ? "held back" : "let through",
                 action.sa_handler == SIG_IGN ? "ignored" : "default");
  }
  std::fclose(out);
  return 1;
}
