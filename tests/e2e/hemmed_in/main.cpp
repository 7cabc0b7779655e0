// hemmed_in: a test-only program that starts another one in a tighter place
// than the test's own, so that the whole-process tests can meet the causes a
// sysop's machine gives (too many open files, a full disk, no permission):
//
//   hemmed_in [--open-files N] [--small-tmpdir DIR BYTES] [--user UID] -- PROGRAM ARGS...
//
//   --open-files N         at most N descriptors (RLIMIT_NOFILE)
//   --small-tmpdir DIR B   DIR becomes a file system of B bytes, seen by
//                          PROGRAM and what it starts alone (a mount
//                          namespace of their own), and TMPDIR names it
//   --user UID             runs as UID (and its group UID), for a test run
//                          as root that must meet permissions as a BBS user
//
// Exits 77 when this machine cannot give what is asked (no mount namespace
// for this user, --user without root), so a test can say why it passed a
// case over; 127 when PROGRAM cannot be started.
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int CannotHere = 77;

[[noreturn]] void CannotGive(const std::string& what) {
  std::fprintf(stderr, "hemmed_in: cannot %s here: %s\n", what.c_str(), std::strerror(errno));
  std::exit(CannotHere);
}

void SmallTmpdir(const char* dir, const char* bytes) {
  if (unshare(CLONE_NEWNS) != 0) CannotGive("have a mount namespace");
  // What is mounted here stays in this namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    CannotGive("keep mounts private");
  }
  const std::string options = std::string("size=") + bytes + ",mode=0777";
  if (mount("hemmed_in", dir, "tmpfs", 0, options.c_str()) != 0) CannotGive("mount a tmpfs");
  setenv("TMPDIR", dir, 1);
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  long user = -1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string option = argv[i];
    if (option == "--open-files" && i + 1 < argc) {
      const rlim_t limit = std::strtoul(argv[++i], nullptr, 10);
      const rlimit limits{limit, limit};
      if (setrlimit(RLIMIT_NOFILE, &limits) != 0) CannotGive("limit the descriptors");
    } else if (option == "--small-tmpdir" && i + 2 < argc) {
      SmallTmpdir(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (option == "--user" && i + 1 < argc) {
      user = std::strtol(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "hemmed_in: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: hemmed_in [OPTIONS] -- PROGRAM ARGS...\n");
    return 2;
  }
  // Last, since the others may need root.
  if (user >= 0) {
    const auto id = static_cast<uid_t>(user);
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
      CannotGive("run as uid " + std::to_string(user));
    }
  }
  execv(argv[i + 1], argv + i + 1);
  std::fprintf(stderr, "hemmed_in: cannot start %s: %s\n", argv[i + 1], std::strerror(errno));
  return 127;
}
