#include "host/cleanup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "base/alloc.h"
#include "base/testing.h"
#include "host/cleanup_testing.h"

TEST(Cleanup, PerformCleanupShowsTheLineAndDeletesTheWorkDirectory) {
  ScopedTempDir dir;
  MakeTree(dir.Sub("work"), dir.Sub("outside"));
  for (char flag : {0, 1}) {
    ChildResult result = RunChild([&] {
      workdir = StrDup(dir.Sub("work").c_str());
      doCleanup = flag;
      PerformCleanup();
      if (workdir) return 3;
      PerformCleanup();  // nothing left to delete: only the line again
      return workdir ? 4 : 0;
    });
    ASSERT_FALSE(result.timedOut);
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << result.status;
    EXPECT_EQ(result.out, CleanupText() + CleanupText());
    EXPECT_FALSE(Exists(dir.Sub("work")));
    ExpectOutsideIntact(dir.Sub("outside"));
  }
}

// The work directory's top-level directories go on several threads: many
// of them, each with a tree and links out of it, beside top-level files.
TEST(Cleanup, ManyTopLevelDirectoriesGoWithTheRest) {
  ScopedTempDir dir;
  std::string work = dir.Sub("work");
  MakeTree(work, dir.Sub("outside"));
  for (int i = 0; i < 40; i++) {
    std::string top = work + "/d" + std::to_string(i);
    MakeTree(top, dir.Sub("outside"));
    WriteFile(work + "/f" + std::to_string(i), "file");
  }
  ChildResult result = RunChild([&] {
    workdir = StrDup(work.c_str());
    PerformCleanup();
    return workdir ? 3 : 0;
  });
  ASSERT_FALSE(result.timedOut);
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << result.status;
  EXPECT_FALSE(Exists(work));
  ExpectOutsideIntact(dir.Sub("outside"));
}
