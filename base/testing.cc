#include "base/testing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

long long NowMillis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // For example, 5 s and 250000000 ns give 5250.
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Gives every directory under path its owner's full rights, so that a test
// that took them away does not block the removal.
void RestoreRights(const std::string& path) {
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The rights are set before the iterator steps into the directory, so it can then be listed.
    // is_directory follows links, hence the second test: chmod must not reach a link's target
    // outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  }
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  const char* base = getenv("TMPDIR");
  std::string name = std::string(base && *base ? base : "/tmp") + "/unit_test.XXXXXX";
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

ScopedTempDir::~ScopedTempDir() {
  // The walk in RestoreRights visits only what lies below path_, so the top needs its own chmod,
  // and first, or it could not be listed.
  chmod(path_.c_str(), 0700);
  RestoreRights(path_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& text, int mode) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  FILE* file = fopen(path.c_str(), "w");
  if (!file) throw std::runtime_error("cannot write " + path);
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  std::string text;
  FILE* file = fopen(path.c_str(), "r");
  if (!file) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  fclose(file);
  return text;
}

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

ScopedMount::ScopedMount(const std::string& source, const std::string& target)
    : target_(target) {
  mounted_ = source.empty()
                 ? mount("tmpfs", target.c_str(), "tmpfs", 0, "size=1m,mode=700") == 0
                 : mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

ScopedMount::~ScopedMount() {
  if (mounted_) umount2(target_.c_str(), MNT_DETACH);
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& dir)
    : saved_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  if (fchdir(saved_) != 0) perror("fchdir");
  close(saved_);
}

Child StartChild(const std::function<int()>& body, ChildOutput mode) {
  bool merged = mode == ChildOutput::kMerged;
  int in[2], out[2], err[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of a program that body executes; the dup2
  // copies below do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
      (!merged && pipe2(err, O_CLOEXEC) != 0))
    throw std::runtime_error("pipe");
  // Buffered output of the test would otherwise be written twice.
  fflush(nullptr);
  Child child;
  child.pid = fork();
  if (child.pid < 0) throw std::runtime_error("fork");
  if (child.pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(merged ? out[1] : err[1], STDERR_FILENO);
    // The child runs on without an exec: its copies of the pipes' other
    // ends would keep its input from ever ending.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd > STDERR_FILENO) close(fd);
    // Lines reach the test as soon as they end; a buffer of our own makes
    // stdio take the new mode at once.
    static char line[BUFSIZ];
    setvbuf(stdout, line, _IOLBF, sizeof line);
    int status = body();
    fflush(nullptr);
    // _exit skips the exit handlers and static destructors inherited from the test process, and
    // stdio's flushing too, hence the fflush before it.
    _exit(status);
  }
  // While the parent held a write end of the output pipes, reading them would never meet their
  // end.
  close(in[0]);
  close(out[1]);
  if (!merged) close(err[1]);
  child.in = in[1];
  child.out = out[0];
  child.err = err[0];
  return child;
}

bool Child::WaitFor(const std::string& text) {
  char buffer[4096];
  // The search covers everything read so far, so text that arrived during an earlier call matches
  // at once.
  while (output.find(text) == std::string::npos) {
    // A bound, so that a child that never answers fails the test.
    pollfd p = {out, POLLIN, 0};
    // The 20 s run anew for each read.
    if (poll(&p, 1, 20000) != 1) return false;
    ssize_t n = read(out, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, n);
  }
  return true;
}

bool Child::HasPending() {
  pollfd p = {out, POLLIN, 0};
  // The end of the output polls as ready too, so this is also true once the write end is closed
  // everywhere.
  return poll(&p, 1, 0) == 1;
}

int Child::Wait() {
  // Ending the input first lets a child that reads to its end finish; draining out before waitpid
  // keeps it from blocking on a full pipe.
  close(in);
  in = -1;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out, buffer, sizeof buffer)) > 0) output.append(buffer, n);
  close(out);
  out = -1;
  if (err >= 0) close(err);
  err = -1;
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

ChildResult WaitChild(Child child, int timeoutSeconds) {
  ChildResult result;
  // One deadline covers both phases: with 30 s, output that ends after 29 s leaves 1 s for the
  // exit.
  long long deadline = NowMillis() + timeoutSeconds * 1000LL;
  struct pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  int pending = 2;
  while (pending > 0) {
    long long left = deadline - NowMillis();
    if (left <= 0 || poll(fds, 2, static_cast<int>(left)) == 0) {
      result.timedOut = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, n);
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips a negative descriptor, and the closing loop at the end does too.
        fds[i].fd = -1;
        --pending;
      }
    }
  }
  // A child may close its output and run on, so its exit is polled for, not waited for without
  // bound.
  while (!result.timedOut && waitpid(child.pid, &result.status, WNOHANG) == 0) {
    if (NowMillis() >= deadline) {
      result.timedOut = true;
      break;
    }
    usleep(1000);
  }
  if (result.timedOut) {
    // The child has not been reaped yet, so its pid cannot belong to another process.
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &result.status, 0);
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  if (child.in >= 0) close(child.in);
  return result;
}

ChildResult RunChild(const std::function<int()>& body, int timeoutSeconds) {
  return WaitChild(StartChild(body), timeoutSeconds);
}

bool UnderEmulator() { return getenv("QEMU_LD_PREFIX") != nullptr; }

std::string TestJdkHome() { return SETUP_TEST_JDK_HOME; }

std::string TestSourcePath(const std::string& relative) {
  return std::string(SETUP_TEST_SOURCE_DIR) + "/" + relative;
}
