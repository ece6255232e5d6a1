// The C library calls that a build against glibc 2.28 or later binds to
// symbol versions newer than 2.17, for the launchers that ship (SETUP_PORTABLE
// only). Each is defined here, hidden, over the system call itself, so the
// program's references bind to it and the dynamic loader asks nothing newer
// of the user's C library. None of them is exported: a library loaded later
// keeps the C library's own.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdarg>

#define SETUP_COMPAT extern "C" __attribute__((visibility("hidden")))

// _FILE_OFFSET_BITS=64 makes fcntl fcntl64 (GLIBC_2.28). The 32-bit targets'
// call of that name takes the 64-bit lock commands the headers then define;
// the 64-bit targets have only the one call.
#ifdef SYS_fcntl64
#define SETUP_FCNTL_CALL SYS_fcntl64
#else
#define SETUP_FCNTL_CALL SYS_fcntl
#endif

SETUP_COMPAT int fcntl64(int fd, int command, ...) {
  // As the C library does: the argument, when there is one, is read as a
  // pointer-sized word and the kernel takes what the command needs of it.
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return static_cast<int>(syscall(SETUP_FCNTL_CALL, fd, command, argument));
}

// The wrapper came with glibc 2.30; the call is as old as Linux 2.4.
SETUP_COMPAT ssize_t getdents64(int fd, void* buffer, size_t length) {
  return syscall(SYS_getdents64, fd, buffer, length);
}
