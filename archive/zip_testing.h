// Fixtures for the archive tests: archives made by standard tools and a
// locator of their records (temporary directories and whole-file reads and
// writes come from base/testing.h).
#pragma once
#include <string>
#include <vector>

#include "archive/zip.h"
#include "base/testing.h"

// Runs a command with sh -c in dir; its exit status.
int Sh(const std::string& dir, const std::string& command);

// Runs a Python script that makes the archive out (sys, os, zipfile, zlib and
// random are imported; out names the archive; zip_testing.py and the
// installer tool's package setupkit can be imported); false when it fails.
bool MakeZipWithPython(const std::string& out, const std::string& script);

// Positions of the records of an archive's bytes, for changing fields
// (zip_testing.py lays out archives the same way for the Python tests).
struct ZipLayout {
  size_t end;               // END record
  std::vector<size_t> cen;  // central headers, in order
  std::vector<size_t> loc;  // local headers, in order
  std::vector<size_t> data;  // entry data, after each local name and extra field
  size_t base;              // file position of the archive's first byte
};
ZipLayout LayOut(const std::string& bytes);

// Stores an n-byte little-endian number at pos.
void PutLittleEndian(std::string* bytes, size_t pos, int n, uint64_t value);
uint64_t GetLittleEndian(const std::string& bytes, size_t pos, int n);

// The last-error text that building the index leaves on a record for path.
std::string IndexFailure(const std::string& path);

// Every regular file under dir, as "relative/path=contents", sorted.
std::vector<std::string> TreeContents(const std::string& dir);
