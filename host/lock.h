// The per-user, per-executable single-instance lock.
#pragma once

extern char* lockfile;  // the held lock file's path, or null
extern int lockfd;      // its descriptor, or -1

// Takes the lock, or prints the product's already_started text and exits 1
// when another launcher holds it. Returns silently without a lock when the
// file at the lock's name is not this user's plain file or cannot be locked.
void ExitIfNotOnlyInstance();

// Exit handler: removes the lock file while still holding its lock, then
// closes it.
void DeleteLockFile();
