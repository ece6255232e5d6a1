#include "host/umask.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/testing.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000;
}

// Run in a child each, so that this process keeps its umask. The result is
// a bit per check that failed.
int KeepAndRestore(mode_t users, const std::string& dir) {
  umask(users);
  KeepOwnerBits();
  int failed = 0;
  mkdir((dir + "/d").c_str(), 0700);
  if (ModeOf(dir + "/d") != 0700) failed |= 1;
  int fd = open((dir + "/f").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0 || ModeOf(dir + "/f") != 0600) failed |= 2;
  if (fd >= 0) close(fd);
  mode_t kept = umask(0);
  umask(kept);
  if (kept != (users & 077)) failed |= 4;
  pid_t child = fork();
  if (child == 0) {
    RestoreUsersUmask();
    _exit(umask(0) == users ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    failed |= 8;
  return failed;
}

// Regression: with a umask of 0277 every run failed to write into its work
// directory, and with 0777 (as root) the tree was made with mode 000.
TEST(Umask, OwnBitsKeptWhateverTheUmaskAndTheUsersGivenBackToChildren) {
  for (mode_t users : {mode_t(022), mode_t(0277), mode_t(0777), mode_t(0)}) {
    ScopedTempDir tmp;
    ChildResult result = RunChild([&] { return KeepAndRestore(users, tmp.path()); });
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), 0) << std::oct << users;
  }
}

}  // namespace
