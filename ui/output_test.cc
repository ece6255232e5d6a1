#include "ui/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "ui/xserver_testing.h"

namespace {
// On the terminal every write flushes its stream at once. The child's
// standard output is line buffered, so texts without a newline show where
// the flushes happen.
TEST(OutputTest, TerminalWritesFlush) {
  Child child = StartChild([] {
    printf("%d,", statusf(nullptr));
    printf("%d,", statusf("status %s", "line"));
    write(2, "|", 1);  // unbuffered: marks what was flushed before it
    printf("%d,", _printf("plain"));
    write(2, "|", 1);
    printf("%d,", _fprintf(stdout, "to stdout"));
    write(2, "|", 1);
    _fprintf(stderr, "Error: to stderr\n");
    printf("console %d\n", GetPrintToConsole());
    return 0;
  }, ChildOutput::kMerged);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.output, "0,status line|11,plain|5,to stdout|Error: to stderr\n9,console 1\n");
}
}  // namespace
