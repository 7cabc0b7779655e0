#include "platform/host_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/pty_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using posix_test::Pty;
using posix_test::ScopedEnv;
using posix_test::WriteFile;

// Puts the verdict in front of the text, so that one string comparison covers both. Whatever is
// neither Ok nor Info shows as FAIL.
std::string Shown(const Finding& finding) {
  const char* tag = finding.verdict == Verdict::Ok     ? "OK "
                    : finding.verdict == Verdict::Info ? "info "
                                                       : "FAIL ";
  return tag + finding.text;
}

// Ends each finding with a newline, the last one included, so the expected lists must end with one
// as well.
std::string Shown(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& finding : findings) text += Shown(finding) + "\n";
  return text;
}

// The chmod is what makes it count as a program, and it sets the mode whatever the umask. The
// content hardly matters, since the checks look for programs without running them.
void MakeProgram(const std::string& path) {
  WriteFile(path, "#!/bin/sh\n");
  chmod(path.c_str(), 0755);
}

// What a node's sender needs, found as qu_shell and qu_send find it: qu_send
// on PATH or beside COMSPEC's program, and sb unless QU_SENDER says the
// built-in sender; a sender qu_send does not have is a problem of its own.
TEST(HostCheck, TheSenderAndWhatItNeeds) {
  TempDir temp;
  const std::string full = temp.File("full");        // qu_send and sb
  const std::string lone = temp.File("lone");        // qu_send alone
  const std::string shell = temp.File("shell");      // qu_shell with qu_send beside it
  const std::string nothing = temp.File("nothing");  // neither
  // qu_shell alone (not /usr/bin's, which an installed package keeps qu_send beside).
  const std::string bare = temp.File("bare");
  for (const std::string& dir : {full, lone, shell, nothing, bare}) mkdir(dir.c_str(), 0755);
  MakeProgram(full + "/qu_send");
  MakeProgram(full + "/sb");
  MakeProgram(lone + "/qu_send");
  MakeProgram(shell + "/qu_shell");
  MakeProgram(shell + "/qu_send");
  MakeProgram(bare + "/qu_shell");
  struct Case {
    std::string path;
    std::optional<std::string> sender;  // QU_SENDER
    std::string comspec;
    std::string expected;
  };
  const Case cases[] = {
      {full, std::nullopt, "/usr/bin/qu_shell",
       "OK qu_send: " + full + "/qu_send\nOK sb: " + full + "/sb (lrzsz)\n"},
      {full, "sb", "/usr/bin/qu_shell",
       "OK qu_send: " + full + "/qu_send\nOK sb: " + full + "/sb (lrzsz)\n"},
      {lone, std::nullopt, "/usr/bin/qu_shell",
       "OK qu_send: " + lone +
           "/qu_send\nFAIL sb: not found on PATH; qu_send needs it: install "
           "lrzsz\n"},
      {lone, "builtin", "/usr/bin/qu_shell",
       "OK qu_send: " + lone +
           "/qu_send\nOK QU_SENDER=builtin: qu_send's own YMODEM sender, no "
           "sb\n"},
      {full, "zmodem", "/usr/bin/qu_shell",
       "OK qu_send: " + full +
           "/qu_send\nFAIL QU_SENDER=zmodem is no sender (sb or builtin): no "
           "icons can be sent\n"},
      {nothing, "builtin", shell + "/qu_shell",
       "OK qu_send: " + shell +
           "/qu_send\nOK QU_SENDER=builtin: qu_send's own YMODEM sender, no "
           "sb\n"},
      {nothing, "builtin", bare + "/qu_shell",
       "FAIL qu_send: not found on PATH nor beside COMSPEC's program\nOK QU_SENDER=builtin: "
       "qu_send's own YMODEM sender, no sb\n"},
  };
  for (const Case& c : cases) {
    ScopedEnv path("PATH", c.path);
    ScopedEnv sender("QU_SENDER", c.sender);
    EXPECT_EQ(Shown(CheckSender(c.comspec)), c.expected)
        << c.path << " QU_SENDER=" << c.sender.value_or("(unset)");
  }
}

// Each form of QU_COM2 in words, a device looked at without being opened.
TEST(HostCheck, EachFormOfAPortSetting) {
  TempDir temp;
  // An ordinary file that exists and can be read and written, so that its type is the only thing
  // the check can object to.
  const std::string file = temp.File("not_a_tty");
  WriteFile(file, "");
  // A real terminal device for the Ok case. It has to outlive the loop, because the slave's name
  // goes away once the master side is closed.
  Pty pty;
  // An empty name would turn the device case into one with an empty QU_COM2, which says nothing
  // about devices.
  ASSERT_FALSE(pty.slave_name.empty());
  struct Case {
    std::optional<std::string> value;
    std::string expected;
  };
  // Neither descriptor 7 nor a listener on port 5000 is needed: those two kinds are only parsed
  // and described. "fd:x" fails in the parsing itself, before a kind is looked at.
  const Case cases[] = {
      {std::nullopt, "info COM2: QU_COM2 unset: the door's standard input and output"},
      {"stdio", "info COM2: QU_COM2=stdio: the door's standard input and output"},
      {"fd:7",
       "info COM2: QU_COM2=fd:7: a descriptor the BBS hands down at each call (not checked here)"},
      {"tcp:127.0.0.1:5000,telnet",
       "info COM2: QU_COM2=tcp:127.0.0.1:5000,telnet: a connection the door makes at each call "
       "(not tried here)"},
      {"fd:x", "FAIL COM2: QU_COM2=\"fd:x\": expected a descriptor number after \"fd:\""},
      {pty.slave_name, "OK COM2: QU_COM2=" + pty.slave_name + ": a terminal device (not opened)"},
      {file, "FAIL COM2: QU_COM2=" + file + ": not a terminal device"},
      {temp.File("missing"),
       "FAIL COM2: QU_COM2=" + temp.File("missing") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    ScopedEnv com2("QU_COM2", c.value);
    // Ports count from zero, so 1 is COM2 and reads QU_COM2.
    EXPECT_EQ(Shown(CheckPort(1)), c.expected) << c.value.value_or("(unset)");
  }
}

// What the line of each form of QU_COM2 will be, where the setting tells
// without anything opened; a descriptor handed down is known only at the call.
TEST(HostCheck, TheLineTypeASettingTellsBeforeTheCall) {
  Pty pty;
  ASSERT_FALSE(pty.slave_name.empty());
  const struct {
    std::optional<std::string> value;
    std::optional<LineType> type;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"stdio,telnet", std::nullopt},
      {"fd:7", std::nullopt},
      {"fd:x", std::nullopt},
      {"tcp:127.0.0.1:5000", LineType::Socket},
      {pty.slave_name, LineType::PseudoTerminal},
      {pty.slave_name + ",telnet", LineType::PseudoTerminal},
      {"/dev/null", LineType::TerminalDevice},
  };
  for (const auto& c : cases) {
    ScopedEnv com2("QU_COM2", c.value);
    EXPECT_EQ(PortLineType(1), c.type) << c.value.value_or("(unset)");
  }
}

// Takes the log through its outcomes: no setting, a writable file, a file still to be made, a
// missing directory, and three kinds of thing that are no regular file.
TEST(HostCheck, TheLog) {
  TempDir temp;
  const std::string existing = temp.File("vyse.log");
  WriteFile(existing, "");
  // Nothing reads from this FIFO, so a check that opened it for writing in the ordinary way would
  // hang; the check is expected to go by its type.
  const std::string fifo = temp.File("vyse.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::optional<std::string> value;
    std::string expected;
  };
  // The new.log case expects Ok for a file that does not exist, since its directory does.
  // /dev/null can normally be written by everyone, so it is the type and not the permission that
  // fails it.
  const Case cases[] = {
      {std::nullopt, "info QU_LOG unset: no log is kept"},
      {existing, "OK QU_LOG=" + existing + ": writable"},
      {temp.File("new.log"),
       "OK QU_LOG=" + temp.File("new.log") + ": not there yet; the first run makes it"},
      {temp.File("no/such/dir/vyse.log"), "FAIL QU_LOG=" + temp.File("no/such/dir/vyse.log") +
                                              ": its directory " + temp.File("no/such/dir") +
                                              " does not exist"},
      {temp.path(), "FAIL QU_LOG=" + temp.path() + ": Is a directory"},
      // A run would not log there: the check says so, as a run does.
      {fifo, "FAIL QU_LOG=" + fifo + ": a FIFO, not a regular file: no run would be logged"},
      {"/dev/null",
       "FAIL QU_LOG=/dev/null: a character device, not a regular file: no run would be logged"},
  };
  for (const Case& c : cases) {
    ScopedEnv log("QU_LOG", c.value);
    EXPECT_EQ(Shown(CheckLog()), c.expected) << c.value.value_or("(unset)");
  }
}

// The nodes' lock file: every node must be able to take its turn at it,
// whatever user it runs as.
TEST(HostCheck, TheLockFile) {
  TempDir temp;
  const std::string icons = temp.File("ICONS");
  mkdir(icons.c_str(), 0755);
  ScopedEnv drive("QU_DRIVE_C", temp.path());
  const std::string lock = icons + "/QU_VYSE.LCK";
  const std::string where = "lock file: C:\\ICONS\\QU_VYSE.LCK is " + lock;
  const std::string stops = ": every accepted update would stop with an input/output error";
  struct Case {
    const char* what;
    mode_t dir;
    std::function<void()> make;
    std::string expected;
  };
  const Case cases[] = {
      {"none yet", 0755, [] {},
       "info " + where +
           ", not there yet: the first update makes it, as writable as the icon directory"},
      {"one user's", 0755,
       [&] {
         WriteFile(lock, "");
         chmod(lock.c_str(), 0600);
       },
       "OK " + where + " (mode 0600)"},
      {"a group's", 0775,
       [&] {
         WriteFile(lock, "");
         chmod(lock.c_str(), 0660);
       },
       "OK " + where + " (mode 0660)"},
      {"one user's in a group's directory", 0775,
       [&] {
         WriteFile(lock, "");
         chmod(lock.c_str(), 0644);
       },
       "info " + where +
           " (mode 0644) is less writable than the icon directory: a node running as another "
           "user could not take its turn (chmod g+rw it)"},
      {"a FIFO", 0755, [&] { mkfifo(lock.c_str(), 0666); },
       "FAIL " + where + ", which is a FIFO" + stops},
      {"a link", 0755, [&] { ASSERT_EQ(symlink("/etc/passwd", lock.c_str()), 0); },
       "FAIL " + where + ", which is a link" + stops},
  };
  for (const Case& c : cases) {
    std::remove(lock.c_str());
    chmod(icons.c_str(), c.dir);
    c.make();
    EXPECT_EQ(Shown(CheckLockFile("C:\\ICONS\\QU_VYSE.LCK")), c.expected) << c.what;
  }
}

// Group write is for the group the nodes share: a lock file of another
// group than the directory's keeps the other users' nodes out.
TEST(HostCheck, TheLockFileOfAnotherGroup) {
  // Giving a directory to another group takes root or membership in that group, so the test needs
  // a second group of this user and is skipped without one.
  const std::optional<gid_t> another = posix_test::AnotherGroupOfOurs();
  if (!another) GTEST_SKIP() << "this user belongs to no group but its own";
  const std::string dir_group = std::to_string(*another);
  TempDir temp;
  const std::string icons = temp.File("ICONS");
  mkdir(icons.c_str(), 0755);
  // The uid of -1 leaves the owner as it is and changes the group only.
  ASSERT_EQ(chown(icons.c_str(), static_cast<uid_t>(-1), *another), 0);
  ScopedEnv drive("QU_DRIVE_C", temp.path());
  const std::string lock = icons + "/QU_VYSE.LCK";
  const std::string where = "lock file: C:\\ICONS\\QU_VYSE.LCK is " + lock;
  struct Case {
    mode_t dir;
    mode_t lock;
    std::string expected;
  };
  // In the first case both modes have group write, 0660 & 006 is 0 and the groups differ, so it is
  // a problem. In the second 0666 & 006 is 006, which lets everyone in. The expected text uses the
  // effective group, which a new file gets in a directory without the setgid bit.
  const Case cases[] = {
      {0775, 0660,
       "FAIL " + where + " (mode 0660, group " + std::to_string(getegid()) +
           ") is not in the icon directory's group " + dir_group +
           ": a node running as another user of that group could not take its turn (chgrp " +
           dir_group +
           " it, and chmod g+s the directory so that what is made there keeps its group)"},
      // Open to everyone, or in a directory only its owner writes: the
      // group lets no node in that would be kept out otherwise.
      {0777, 0666, "OK " + where + " (mode 0666)"},
      {0755, 0660, "OK " + where + " (mode 0660)"},
  };
  for (const Case& c : cases) {
    // The same file serves all the cases: writing it again keeps its group, and only the two modes
    // change from one case to the next.
    WriteFile(lock, "");
    chmod(lock.c_str(), c.lock);
    chmod(icons.c_str(), c.dir);
    EXPECT_EQ(Shown(CheckLockFile("C:\\ICONS\\QU_VYSE.LCK")), c.expected) << std::oct << c.dir;
  }
}

// Root may write where the BBS's user may not: a check run as root says so,
// and how to check as that user; run as anyone else it adds nothing.
TEST(HostCheck, WhoseRightsAreChecked) {
  if (geteuid() != 0) {
    EXPECT_EQ(Shown(CheckWhoseRights()), "");
    GTEST_SKIP() << "only root can show the root case";
  }
  EXPECT_EQ(Shown(CheckWhoseRights()),
            "info this check runs as root, and the rights it found are root's, not the BBS "
            "user's (root may read and write where that user may not): run it as the user the "
            "BBS starts the door as, with the node's settings (sudo -u bbs -E qu_vyse --check, "
            "for a BBS that runs as bbs)\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(CheckWhoseRights().empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a BBS user is told of root";
}

}  // namespace
