/*
 * Takes the running test binary as the sample ELF file, first in place through /proc/self/exe,
 * then as altered copies in a temporary directory, and compares the computed image end with the
 * binary's size.
 */
#include "host/elf_image.h"

#include <gtest/gtest.h>

#include <string>

#include "base/testing.h"

namespace {

// The test program itself is an ELF file with nothing behind its image.
std::string OwnImage() { return ReadFile("/proc/self/exe"); }

TEST(ElfImage, EndsWhereTheFileEndsWithoutAnAppendix) {
  std::string image = OwnImage();
  EXPECT_EQ(ElfImageEnd("/proc/self/exe"), int64_t(image.size()));
  EXPECT_EQ(HasBytesBehindImage("/proc/self/exe"), 0);
}

TEST(ElfImage, TellsBytesBehindTheImage) {
  ScopedTempDir dir;
  std::string image = OwnImage();
  struct Case {
    const char* name;
    std::string bytes;
    int64_t end;  // -1: not ELF
    int behind;
  } cases[] = {
      {"one byte appended", image + "x", int64_t(image.size()), 1},
      {"an archive appended", image + "PK\x05\x06" + std::string(18, '\0'), int64_t(image.size()), 1},
      {"cut short", image.substr(0, image.size() / 2), int64_t(image.size()), 0},
      {"not ELF", "#!/bin/sh\nexit 0\n", -1, 0},
      {"empty", "", -1, 0},
  };
  // In the cut-short case the header survives, and a table beyond the cut still counts by the
  // offset and size the header gives. The end therefore stays at the full size, past the end of
  // the file, and nothing lies behind it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Sub("file");
    WriteFile(path, c.bytes);
    EXPECT_EQ(ElfImageEnd(path.c_str()), c.end);
    EXPECT_EQ(HasBytesBehindImage(path.c_str()), c.behind);
  }
  EXPECT_EQ(ElfImageEnd(dir.Sub("missing").c_str()), -1);
}

}  // namespace
