// The per-user, per-executable single-instance lock.
#pragma once

extern char* lockfile;  // the lock file's path, or null
extern int lockfd;      // its descriptor, or -1

// Takes the lock, or prints the product's already_started text and exits 1
// when another launcher holds it. Returns silently without a lock otherwise.
void ExitIfNotOnlyInstance();

// Exit handler: closes the lock file and removes it.
void DeleteLockFile();
