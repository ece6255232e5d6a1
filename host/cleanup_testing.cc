#include "host/cleanup_testing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/testing.h"
#include "messages/catalog.h"

void MakeTree(const std::string& root, const std::string& outside) {
  mkdir(outside.c_str(), 0700);
  WriteFile(outside + "/precious", "precious");
  mkdir(root.c_str(), 0700);
  for (const char* dir : {"a", "a/b", "a/b/c", "keep", "keep/inner"})
    mkdir((root + "/" + dir).c_str(), 0700);
  for (const char* file : {"a/file", "a/b/c/deep", ".hidden", "keep/kept", "keep/inner/x"})
    WriteFile(root + "/" + file, file);
  mkfifo((root + "/fifo").c_str(), 0600);
  symlink(outside.c_str(), (root + "/link-to-dir").c_str());
  symlink((outside + "/precious").c_str(), (root + "/a/link-to-file").c_str());
  symlink("/nonexistent/target", (root + "/dangling").c_str());
}

void ExpectOutsideIntact(const std::string& outside) {
  EXPECT_EQ(ReadFile(outside + "/precious"), "precious");
}

std::string CleanupText() {
  char* text = GetLocalizedMessage("performing_cleanup");
  std::string copy = text;
  free(text);
  return copy;
}
