// The umask of the launcher and of the children it starts. The launcher's
// own files and directories (the lock, the work directory, the tree
// extracted into it, the marker) keep their owner's bits whatever umask the
// user runs it with: a umask without the owner's write bit would leave the
// work directory unwritable, one without the search bit unusable. What the
// children make (the Java installer's files) follows the user's umask.
#pragma once

// Takes the owner's bits out of the umask, keeping the group's and others';
// the user's umask is kept for the children. Called once at start, before
// any file is made and before any other thread exists.
void KeepOwnerBits();

// In a child before its exec: the user's umask again (nothing when
// KeepOwnerBits was never called). Async-signal-safe.
void RestoreUsersUmask();
