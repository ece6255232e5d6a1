// Helpers for the unit tests: a scoped temporary directory, small files,
// child processes whose output is captured, the development kit to use and
// the fixtures kept in the source tree.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// A fresh private directory, removed with everything in it at the end of
// the scope.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::string& path() const { return path_; }
  // path()/name.
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes text to path with the given mode (the umask does not apply), making
// the directories above it.
void WriteFile(const std::string& path, const std::string& text, int mode = 0644);

// The whole content of path ("" when it cannot be read).
std::string ReadFile(const std::string& path);

bool Exists(const std::string& path);  // lstat succeeds

// Restores the working directory at the end of the scope.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& dir);
  ~ScopedWorkingDirectory();

 private:
  int saved_;
};

// A mount at target, undone (detached) at the end of the scope: a small
// tmpfs when source is empty, else a bind mount of source. mounted() is
// false when the host did not permit it (not root, no mount rights).
class ScopedMount {
 public:
  ScopedMount(const std::string& source, const std::string& target);
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string target_;
  bool mounted_;
};

// A forked child running body, its standard output and error captured: on
// two pipes (out, err), or merged on out; in is the write end of its
// standard input. body's result is the child's exit status (through _exit:
// call exit() in body to run exit handlers).
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;           // -1 when merged into out
  std::string output;     // what WaitFor and Wait have read from out
  // Reads out until text has appeared in it (or the child ended, or 20 s
  // passed); true when it did.
  bool WaitFor(const std::string& text);
  bool HasPending();      // out has something to read now
  int Wait();             // ends its input, reads out to its end, reaps it: its wait status
};
enum class ChildOutput { kSeparate, kMerged };
Child StartChild(const std::function<int()>& body, ChildOutput mode = ChildOutput::kSeparate);

struct ChildResult {
  int status = 0;         // as waitpid reports it
  bool timedOut = false;  // killed after the bound; counts as a failure
  std::string out;
  std::string err;
};
// Reads a separately captured child's output to its end and waits for it,
// killing it when it has not ended within timeoutSeconds.
ChildResult WaitChild(Child child, int timeoutSeconds = 30);

ChildResult RunChild(const std::function<int()>& body, int timeoutSeconds = 30);

// Whether the tests run under qemu-user (cmake/qemu-run sets QEMU_LD_PREFIX
// for a program of another target): /proc, /proc/self/exe and the last
// real-time signals are then the emulator's.
bool UnderEmulator();

// The development kit the tests run real Java from (the build's
// SETUP_TEST_JDK_HOME); empty when the build found none.
std::string TestJdkHome();

// The path of relative (such as "messages/catalog_testing/x.txt") in the
// source tree, where fixtures shared with the black-box tests are kept.
std::string TestSourcePath(const std::string& relative);
