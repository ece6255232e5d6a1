#include "base/alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

TEST(Alloc, CopiesAndAllocates) {
  char* copy = StrDup("abc");
  EXPECT_STREQ(copy, "abc");
  free(copy);
  void* empty = MemAlloc(0);
  EXPECT_NE(empty, nullptr);
  free(empty);
}

// A request the allocator can never satisfy reaches the failure path without
// exhausting the machine's memory. Half the address space is no such request:
// a 32-bit process on a 64-bit kernel gets it; more than PTRDIFF_MAX bytes no
// allocator gives.
TEST(AllocDeathTest, FailureReportsOutOfMemoryAndExits1) {
  EXPECT_EXIT(MemAlloc(SIZE_MAX), testing::ExitedWithCode(1), "Out of memory");
}

TEST(Alloc, FormatsIntoATextOfItsOwnSize) {
  char* text = StrPrintf("%s/%.5sXXXXXX", "/var/tmp", "setup-installer");
  EXPECT_STREQ(text, "/var/tmp/setupXXXXXX");
  free(text);
  std::string wide(5000, 'x');
  text = StrPrintf("[%s]", wide.c_str());
  EXPECT_EQ(strlen(text), 5002u);
  free(text);
}
