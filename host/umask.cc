#include "host/umask.h"

#include <sys/stat.h>

namespace {
// The umask the launcher was started with, and whether KeepOwnerBits
// replaced it. Written once at start, before any thread or child exists;
// only read afterwards.
mode_t usersUmask = 0;
bool replaced = false;
}  // namespace

void KeepOwnerBits() {
  usersUmask = umask(0);
  umask(usersUmask & (S_IRWXG | S_IRWXO));
  replaced = true;
}

void RestoreUsersUmask() {
  if (replaced) umask(usersUmask);
}
