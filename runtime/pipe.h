// The pending-byte query of a pipe, which differs between hosts.
#pragma once

// The number of bytes waiting in the read end fd, or -1 when the host
// cannot tell.
long PendingBytes(int fd);
