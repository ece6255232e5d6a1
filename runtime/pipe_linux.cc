// Linux: fstat gives no byte count for a pipe; FIONREAD does.
#include "runtime/pipe.h"

#include <sys/ioctl.h>

long PendingBytes(int fd) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0) return -1;
  return n;
}
