// The per-user, per-executable single-instance lock.
#pragma once

// Set by ExitIfNotOnlyInstance before the signal handlers are installed,
// and reset by DeleteLockFile before it closes and frees them; the handlers
// read them.
extern char* volatile lockfile;  // the held lock file's path, or null
extern volatile int lockfd;      // its descriptor, or -1

// Takes the lock, or prints the product's already_started text and exits 1
// when another launcher holds it. Returns silently without a lock when the
// file at the lock's name is not this user's plain file or cannot be locked.
void ExitIfNotOnlyInstance();

// Exit handler: removes the lock file while still holding its lock, then
// closes it.
void DeleteLockFile();

// Removes the held lock file's name, when that name still names the file
// this launcher holds (never another launcher's new one), and keeps the
// lock; async-signal-safe, for the signal handlers, whose end of the
// process releases the lock.
void RemoveHeldLockFile();
