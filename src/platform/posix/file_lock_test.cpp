#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos_files.h"
#include "platform/posix/pty_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using posix_test::ScopedEnv;

constexpr char LockPath[] = "C:\\ICONS\\QU_VYSE.LCK";

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(temp_.path() + "/ICONS"); }
  std::string HostLock() const { return temp_.path() + "/ICONS/QU_VYSE.LCK"; }

  // Another node: a process that takes the lock, says so through the pipe,
  // and holds it until the pipe's other end closes.
  pid_t OtherNodeHolding() {
    int ready[2];
    int release[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(release[1]);
      FileLock lock;
      const char result = TryLockFile(LockPath, lock) == 0 ? 'y' : 'n';
      if (write(ready[1], &result, 1) != 1) _exit(2);
      char ignored;
      while (read(release[0], &ignored, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char result = 0;
    EXPECT_EQ(read(ready[0], &result, 1), 1);
    EXPECT_EQ(result, 'y');
    close(ready[0]);
    release_ = release[1];
    return pid;
  }
  void ReleaseOtherNode(pid_t pid) {
    close(release_);
    int status = 0;
    waitpid(pid, &status, 0);
  }

  TempDir temp_;
  ScopedEnv drive_{"QU_DRIVE_C", temp_.path()};
  int release_ = -1;
};

TEST_F(FileLockTest, OneNodeAtATimeAndTheFileStays) {
  const pid_t other = OtherNodeHolding();
  FileLock lock;
  EXPECT_EQ(TryLockFile(LockPath, lock), DosError::LockViolation);
  EXPECT_EQ(lock.handle, -1);
  // Trying again does not wait either, and still finds it held.
  EXPECT_EQ(TryLockFile(LockPath, lock), DosError::LockViolation);
  ReleaseOtherNode(other);
  EXPECT_EQ(TryLockFile(LockPath, lock), DosError::None);
  EXPECT_GE(lock.handle, 0);
  UnlockFile(lock);
  EXPECT_EQ(lock.handle, -1);
  UnlockFile(lock);  // twice is harmless
  struct stat info {};
  ASSERT_EQ(stat(HostLock().c_str(), &info), 0) << "the lock file is never deleted";
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(FileLockTest, HeldUntilGivenUp) {
  FileLock lock;
  ASSERT_EQ(TryLockFile(LockPath, lock), DosError::None);
  const pid_t pid = fork();
  if (pid == 0) {
    FileLock other;
    _exit(TryLockFile(LockPath, other) == DosError::LockViolation ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another node got the lock";
  UnlockFile(lock);
}

// Each node may run as a user of its own, under a umask of its own: the
// lock file the first one makes is as writable as the icon directory.
TEST_F(FileLockTest, TheLockFileIsAsWritableAsItsDirectory) {
  struct Case {
    mode_t dir;
    mode_t lock;
  };
  const Case cases[] = {{0755, 0600}, {0775, 0660}, {0777, 0666}, {01777, 0666}, {0757, 0606}};
  const mode_t old_mask = umask(077);
  for (const Case& c : cases) {
    std::filesystem::remove(HostLock());
    ASSERT_EQ(chmod((temp_.path() + "/ICONS").c_str(), c.dir), 0);
    FileLock lock;
    ASSERT_EQ(TryLockFile(LockPath, lock), DosError::None) << std::oct << c.dir;
    UnlockFile(lock);
    struct stat info {};
    ASSERT_EQ(stat(HostLock().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.lock) << std::oct << c.dir;
  }
  umask(old_mask);
}

// Without the setgid bit on the directory a new file would get its
// maker's primary group, and group write would let the wrong group in: the
// lock file takes the directory's group.
TEST_F(FileLockTest, TheLockFileTakesItsDirectorysGroup) {
  const std::optional<gid_t> another = posix_test::AnotherGroupOfOurs();
  if (!another) GTEST_SKIP() << "this user belongs to no group but its own";
  const gid_t other = *another;
  const std::string icons = temp_.path() + "/ICONS";
  ASSERT_EQ(chown(icons.c_str(), static_cast<uid_t>(-1), other), 0);
  ASSERT_EQ(chmod(icons.c_str(), 0775), 0);  // no setgid bit
  const mode_t old_mask = umask(022);
  FileLock lock;
  ASSERT_EQ(TryLockFile(LockPath, lock), DosError::None);
  UnlockFile(lock);
  umask(old_mask);
  struct stat info {};
  ASSERT_EQ(stat(HostLock().c_str(), &info), 0);
  EXPECT_EQ(info.st_gid, other) << "the maker's own group is " << getegid();
  EXPECT_EQ(info.st_mode & 07777, 0660u);
}

// A node that runs as another user than the one that made the lock file
// takes its turn too.
TEST_F(FileLockTest, ANodeOfAnotherUserTakesItsTurn) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run a node as another user";
  ASSERT_EQ(chmod(temp_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((temp_.path() + "/ICONS").c_str(), 0777), 0);
  const mode_t old_mask = umask(022);
  FileLock first;
  ASSERT_EQ(TryLockFile(LockPath, first), DosError::None);
  UnlockFile(first);
  umask(old_mask);
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    FileLock lock;
    _exit(TryLockFile(LockPath, lock) == DosError::None ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's node could not take the lock";
}

TEST_F(FileLockTest, RefusesWhatIsNotAPlainLockFile) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path, const std::string& elsewhere);
    int error;
  };
  const Case cases[] = {
      {"a link planted in its place",
       [](const std::string& path, const std::string& elsewhere) {
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
       },
       DosError::AccessDenied},
      {"a FIFO", [](const std::string& path, const std::string&) { mkfifo(path.c_str(), 0644); },
       DosError::AccessDenied},
      {"a directory",
       [](const std::string& path, const std::string&) { mkdir(path.c_str(), 0755); },
       DosError::AccessDenied},
  };
  const std::string elsewhere = temp_.path() + "/passwd";
  posix_test::WriteFile(elsewhere, "root:x:0:0");
  for (const Case& c : cases) {
    std::filesystem::remove_all(HostLock());
    c.make(HostLock(), elsewhere);
    FileLock lock;
    EXPECT_EQ(TryLockFile(LockPath, lock), c.error) << c.what;
    EXPECT_EQ(lock.handle, -1) << c.what;
  }
  FileLock lock;
  EXPECT_EQ(TryLockFile("C:\\NOWHERE\\QU_VYSE.LCK", lock), DosError::PathNotFound);
}

}  // namespace
