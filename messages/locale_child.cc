/*
 * Forks a child that sets its locale variables, runs the body and writes the string to a pipe,
 * while the parent reads to end of file and then lets the exit status decide whether that string
 * counts.
 */
#include "messages/locale_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Status 2 makes the parent drop whatever part of the text already arrived.
    if (n <= 0) _exit(2);
    done += static_cast<size_t>(n);
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

std::string InLocale(const char* name, const std::function<std::string()>& body,
                     const char* locpath) {
  int fds[2];
  if (pipe(fds) != 0) return "<child failed>";
  // Empties the stdio buffers first, or the child would inherit pending output and could print it
  // again.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("LC_ALL", name, 1);
    if (locpath) setenv("LOCPATH", locpath, 1);
    WriteAll(fds[1], body());
    // No exit handlers: they belong to the test runner.
    _exit(0);
  }
  // While the parent held this write end open, ReadAll would never see end of file.
  close(fds[1]);
  // Reading comes before waitpid because a child with more text than the pipe holds blocks until
  // someone reads.
  std::string result = pid > 0 ? ReadAll(fds[0]) : "";
  close(fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "<child failed>";
  }
  return result;
}
