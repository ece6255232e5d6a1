/*
 * Runs the path helpers against real files, links and directories built in a temporary directory,
 * mostly as tables pairing an input with the exact text expected. The helpers depend on
 * process-wide state: PATH, the working directory and the globals execname and applicationHome.
 * Tests therefore set that state before the call, through scoped objects that put PATH and the
 * working directory back, or through SetExecName for the globals. Results that are new texts go
 * into Text, which frees them, and OrNull makes a null result comparable with a table's expected
 * string.
 */
#include "host/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/testing.h"

namespace {

// paths.cc releases such texts with free, so unique_ptr's default delete would not match. A null
// result needs no care, since unique_ptr skips the deleter then.
struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;

// Building a std::string from a null pointer is undefined, so null gets a text of its own that
// rows can expect.
std::string OrNull(const char* text) { return text ? text : "(null)"; }

// Sets or unsets PATH for the scope.
class ScopedPath {
 public:
  explicit ScopedPath(const char* value) {
    const char* old = getenv("PATH");
    // Copied because the setenv below may invalidate the text getenv returned. No value means PATH
    // was unset, which differs from empty: an empty PATH still searches the working directory.
    if (old) saved_ = old;
    if (value) setenv("PATH", value, 1); else unsetenv("PATH");
  }
  ~ScopedPath() {
    if (saved_) setenv("PATH", saved_->c_str(), 1); else unsetenv("PATH");
  }

 private:
  std::optional<std::string> saved_;
};

// Stores exec as execname with no application home derived yet.
void SetExecName(const char* exec) {
  // Also drops the derived home; otherwise GetApplicationHome would return the one kept from an
  // earlier row.
  ResetPaths();
  // Must be heap memory, as the next ResetPaths frees it.
  if (exec) execname = strdup(exec);
}

std::string ReadLinkOf(const char* path) {
  char buffer[4096];
  ssize_t length = readlink(path, buffer, sizeof buffer);
  // readlink writes no terminator, so the length bounds the text. Failure gives "".
  return length > 0 ? std::string(buffer, size_t(length)) : "";
}

}  // namespace

TEST(Paths, IsAbsolutePath) {
  EXPECT_EQ(IsAbsolutePath("/tmp"), 1);
  EXPECT_EQ(IsAbsolutePath("/"), 1);
  EXPECT_EQ(IsAbsolutePath("relative/dir"), 0);
  EXPECT_EQ(IsAbsolutePath("./x"), 0);
  EXPECT_EQ(IsAbsolutePath(""), 0);
}

TEST(Paths, ResolveJoinsTextually) {
  EXPECT_STREQ(Text(Resolve(nullptr, "b")).get(), "b");
  EXPECT_STREQ(Text(Resolve("/a", "b")).get(), "/a/b");
  // No slash is merged, and below an empty dir still gets its "/", unlike a null one. That lets
  // the empty home of /setup resolve to names under the root.
  EXPECT_STREQ(Text(Resolve("/a/", "b")).get(), "/a//b");
  EXPECT_STREQ(Text(Resolve("", "b")).get(), "/b");
}

TEST(Paths, IsExecutable) {
  ScopedTempDir dir;
  WriteFile(dir.Sub("rx"), "#!/bin/sh\n", 0755);
  WriteFile(dir.Sub("r"), "", 0644);
  // Mode 0311 lets the owner execute but not read, and IsExecutable asks for both.
  WriteFile(dir.Sub("x"), "", 0311);
  mkdir(dir.Sub("d").c_str(), 0755);
  // A relative target is looked up from the link's own directory, so this reaches rx whatever the
  // working directory is.
  symlink("rx", dir.Sub("link").c_str());
  struct Row {
    const char* name;
    int expected;
    bool needsUser;  // root may read any file: the row holds for users only
  } rows[] = {
      {"rx", 1, false}, {"r", 0, false},    {"x", 0, true},
      {"d", 0, false},  {"link", 1, false}, {"missing", 0, false},
  };
  for (const Row& row : rows) {
    if (row.needsUser && geteuid() == 0) continue;
    EXPECT_EQ(IsExecutable(dir.Sub(row.name).c_str()), row.expected) << row.name;
  }
}

TEST(Paths, FindExecNameAbsoluteAndRelative) {
  ScopedTempDir dir;
  mkdir(dir.Sub("bin").c_str(), 0755);
  WriteFile(dir.Sub("bin/setup"), "", 0755);
  WriteFile(dir.Sub("bin/plain"), "", 0644);
  WriteFile(dir.Sub("bin/unreadable"), "", 0311);
  // Declared after dir, so it is destroyed first and the process has left the tree before the tree
  // is removed.
  ScopedWorkingDirectory cwd(dir.path());
  struct Row {
    std::string program;
    std::optional<std::string> expected;
    bool needsUser;
  } rows[] = {
      {dir.Sub("bin/setup"), dir.Sub("bin/setup"), false},
      {dir.Sub("bin/plain"), std::nullopt, false},
      {dir.Sub("bin/unreadable"), std::nullopt, true},
      {dir.Sub("bin"), std::nullopt, false},
      {dir.Sub("bin/missing"), std::nullopt, false},
      {"bin/setup", dir.Sub("bin/setup"), false},
      {"./bin/setup", dir.Sub("./bin/setup"), false},  // no . removed
      {"bin/plain", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Row& row : rows) {
    if (row.needsUser && geteuid() == 0) continue;
    Text found(FindExecName(row.program.c_str()));
    EXPECT_EQ(OrNull(found.get()), row.expected.value_or("(null)")) << row.program;
  }
  // Kept out of the table because a std::string program cannot hold null.
  EXPECT_EQ(FindExecName(nullptr), nullptr);
}

// argv[0] is kept when it leads to the running program, by whatever name;
// otherwise the running program's own path stands in.
TEST(Paths, LocateExecutableIsTheRunningProgram) {
  ScopedTempDir dir;
  std::string own = ReadLinkOf("/proc/self/exe");
  // The link leads to the same device and inode as the running file, so LocateExecutable keeps the
  // name it was given.
  ASSERT_EQ(symlink(own.c_str(), dir.Sub("link").c_str()), 0);
  // Executable, so FindExecName does find it; only the comparison of device and inode rejects it.
  WriteFile(dir.Sub("other"), "", 0755);
  ScopedWorkingDirectory cwd(dir.path());
  // With this directory as the sole entry, a bare "link" or "other" is found here and
  // "not-on-path" nowhere.
  ScopedPath path(dir.path().c_str());
  struct Row {
    const char* program;
    std::string expected;
  } rows[] = {
      {own.c_str(), own},
      {"link", dir.Sub("link")},  // found along PATH
      {"./link", dir.Sub("./link")},
      {nullptr, own},
      {"", own},
      {"not-on-path", own},
      {"other", own},  // another program's name
      {"/bin/sh", own},
      {"missing/setup", own},
  };
  for (const Row& row : rows) {
    Text found(LocateExecutable(row.program));
    EXPECT_EQ(OrNull(found.get()), row.expected) << OrNull(row.program);
  }
}

TEST(Paths, FindExecNameSearchesPath) {
  ScopedTempDir dir;
  // The order matters: mkdir makes no parents, so "cwd" comes before "cwd/setup".
  for (const char* sub : {"empty", "plain", "found", "cwd", "cwd/setup"}) mkdir(dir.Sub(sub).c_str(), 0755);
  WriteFile(dir.Sub("plain/setup"), "", 0644);
  WriteFile(dir.Sub("found/setup"), "", 0755);
  // In "cwd" the name is a directory, which is passed over.
  ScopedWorkingDirectory cwd(dir.Sub("cwd"));
  // In the first row empty/setup is missing, the empty entry gives ./setup, which is a directory,
  // and the third entry matches. A trailing "/" on an entry stays, hence "//setup".
  struct Row {
    std::optional<std::string> path;
    std::string expected;
  } rows[] = {
      {dir.Sub("empty") + "::" + dir.Sub("found"), dir.Sub("found/setup")},
      {dir.Sub("plain") + ":" + dir.Sub("found"), dir.Sub("found/setup")},
      {dir.Sub("found") + "/", dir.Sub("found") + "//setup"},
      {dir.Sub("empty") + ":" + dir.Sub("plain"), "(null)"},
      {std::nullopt, "(null)"},
  };
  for (const Row& row : rows) {
    ScopedPath path(row.path ? row.path->c_str() : nullptr);
    Text found(FindExecName("setup"));
    EXPECT_EQ(OrNull(found.get()), row.expected) << row.path.value_or("PATH unset");
  }
}

TEST(Paths, FindExecNameEmptyAndDotEntriesGiveRelativePath) {
  ScopedTempDir dir;
  mkdir(dir.Sub("first").c_str(), 0755);
  WriteFile(dir.Sub("setup"), "", 0755);
  // Not executable, so the search moves on from "first" to the empty entry after it.
  WriteFile(dir.Sub("first/setup"), "", 0644);
  ScopedWorkingDirectory cwd(dir.path());
  // An empty PATH still counts as one empty entry. With ":" in front, the empty entry wins over
  // the absolute one, so the result stays relative.
  for (std::string path : {std::string("."), dir.Sub("first") + "::/nonexistent", std::string(""),
                           std::string(":") + dir.path()}) {
    ScopedPath scoped(path.c_str());
    Text found(FindExecName("setup"));
    EXPECT_EQ(OrNull(found.get()), "./setup") << "PATH=" << path;
  }
}

TEST(Paths, ApplicationHomeIsTheExecutableDirectory) {
  struct Row {
    const char* exec;
    const char* home;
  } rows[] = {
      {"/opt/inst/setup", "/opt/inst"},
      {"./setup", "."},
      {"/setup", ""},
      {"/a//b/setup", "/a//b"},
  };
  for (const Row& row : rows) {
    SetExecName(row.exec);
    EXPECT_STREQ(GetApplicationHome(), row.home) << row.exec;
    // Compares pointers: the second call must return the stored text, not derive a new one.
    EXPECT_EQ(GetApplicationHome(), applicationHome) << "kept for the run";
  }
  SetExecName(nullptr);
  EXPECT_EQ(GetApplicationHome(), nullptr);
  EXPECT_EQ(applicationHome, nullptr);
  EXPECT_EQ(GetExecName(), nullptr);
}

TEST(Paths, LongWorkingDirectoryIsFetched) {
  ScopedTempDir dir;
  std::string path = dir.path();
  std::string component(200, 'd');
  // The finished path has 3200 to 3400 bytes, so buffers of 1025, 2050 and 3075 bytes fail with
  // ERANGE and the fourth, 4100, holds it. Staying under Linux's 4096-byte path limit keeps the
  // absolute mkdir calls working.
  while (path.size() < 3200) {
    path += "/" + component;
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path.size();
  }
  ScopedWorkingDirectory cwd(path);
  Text fetched(GetWorkingDirectory());
  ASSERT_NE(fetched, nullptr);
  EXPECT_EQ(std::string(fetched.get()), path);
  // A relative name with a "/" is joined to it.
  WriteFile(path + "/setup", "", 0755);
  Text found(FindExecName("./setup"));
  EXPECT_EQ(OrNull(found.get()), path + "/./setup");
}

TEST(Paths, RemovedWorkingDirectoryGivesNull) {
  ScopedTempDir dir;
  mkdir(dir.Sub("gone").c_str(), 0700);
  ScopedWorkingDirectory cwd(dir.Sub("gone"));
  // getcwd now fails with an error other than ERANGE, so the growing loop must end instead of
  // retrying.
  rmdir(dir.Sub("gone").c_str());
  EXPECT_EQ(GetWorkingDirectory(), nullptr);
  // MakeAbsolute can only copy the name here, and FindExecName refuses a result that is still
  // relative.
  EXPECT_EQ(FindExecName("bin/setup"), nullptr);
}
