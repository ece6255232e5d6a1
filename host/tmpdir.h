// The launcher's temporary directory (default "/var/tmp/").
#pragma once

extern char* tmpdir;  // accepted directory, absolute; owned here

// Tests path (made absolute against the working directory) and makes it the
// temporary directory: 1 when accepted, 0 when refused (tmpdir unchanged).
int SetTempDir(const char* path);

// Forgets the accepted directory.
void ResetTempDir();

// tmpdir, trying "/var/tmp/" first when none was accepted; null when unusable.
const char* GetTempDir();
