// Helpers for the tests of deletion and cleanup: a small work directory
// with links out of it, and the cleanup line.
#pragma once

#include <string>

// A small work directory: nested directories, files, a FIFO, links to
// outside (a directory and a file), a dangling link, and a "keep" subtree.
// outside holds what the links point at.
void MakeTree(const std::string& root, const std::string& outside);

// Expects what the links of MakeTree point at to be untouched.
void ExpectOutsideIntact(const std::string& outside);

// The performing_cleanup text of the current locale.
std::string CleanupText();
