// Opens arbitrary bytes as an archive, enumerates it, looks every entry up
// by name, reads its first bytes and extracts the whole archive into a
// scratch directory.
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/zip.h"
#include "archive/zip_internal.h"

namespace {

std::string scratch;  // private directory of this fuzzing process

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void RemoveTree(const std::string& path) { nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }

void RemoveScratch() { RemoveTree(scratch); }

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd == -1) return false;
  bool ok = write(fd, data, size) == ssize_t(size);
  close(fd);
  return ok;
}

void LookUpEveryEntry(ZipArchive* zip) {
  for (int i = 0; ZipEntryInfo* entry = zipGetNextEntry(zip, i); i++) {
    std::string name = entry->name;
    char buf[64];
    zipRead(zip, entry, 0, buf, sizeof buf);
    zipFreeEntry(zip, entry);
    int32_t size, nameLen;
    if (ZipEntryInfo* found = zipFindEntry(zip, name.c_str(), &size, &nameLen)) zipFreeEntry(zip, found);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* root = getenv("TMPDIR");
  std::string pattern = std::string(root && *root ? root : "/tmp") + "/zip_fuzz.XXXXXX";
  if (!mkdtemp(&pattern[0])) abort();
  scratch = pattern;
  atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input = scratch + "/input.zip", out = scratch + "/out";
  if (!WriteInput(input, data, size)) abort();
  if (ZipArchive* zip = zipOpen(input.c_str(), nullptr)) {
    LookUpEveryEntry(zip);
    UnzipFiles(zip, out.c_str(), nullptr);
    UnzipFiles(zip, out.c_str(), "a");
    zipClose(zip);
  }
  if (zfiles) abort();  // every open was matched by a close
  RemoveTree(out);
  return 0;
}
