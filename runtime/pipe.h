// A pipe that closes its ends on every way out, and the pending-byte query
// of a pipe, which differs between hosts.
#pragma once

#include <unistd.h>

// Closes both ends of the pipe on every way out.
struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  // Closes the write end: the parent's copy would keep end of file away.
  void CloseWriteEnd() {
    close(fds[1]);
    fds[1] = -1;
  }
};

// The number of bytes waiting in the read end fd, or -1 when the host
// cannot tell.
long PendingBytes(int fd);
