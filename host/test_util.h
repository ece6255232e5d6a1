// Helpers for the unit tests: a scoped temporary directory, small files and
// child processes whose output is captured.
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

// A child process running body with its standard output and error captured;
// body's result is the child's exit status (through _exit: call exit() in
// body to run exit handlers).
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};
Child StartChild(const std::function<int()>& body);

struct ChildResult {
  int status = 0;         // as waitpid reports it
  bool timedOut = false;  // killed after the bound; counts as a failure
  std::string out;
  std::string err;
};
// Reads the child's output to its end and waits for it, killing it when it
// has not ended within timeoutSeconds.
ChildResult WaitChild(Child child, int timeoutSeconds = 30);

ChildResult RunChild(const std::function<int()>& body, int timeoutSeconds = 30);
