// The payload as a whole: the digest that names it, and a check of every
// entry's data against what the central directory records.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "archive/zip.h"
#include "archive/zip_internal.h"
#include "base/sha256.h"

namespace {

// Whether an entry is a directory, which holds no data.
bool IsDirectoryEntry(const ZipEntryInfo* entry) {
  size_t length = strlen(entry->name);
  return length > 0 && entry->name[length - 1] == '/';
}

void PutLe32(uint8_t* to, uint32_t value) {
  for (int i = 0; i < 4; i++) to[i] = uint8_t(value >> (8 * i));
}

}  // namespace

bool zipPayloadDigest(ZipArchive* zip, const char* leftOut, std::string* digest) {
  Sha256 sha = Sha256Start();
  for (int32_t n = 0; n < zip->total; n++) {
    ZipEntryInfo* entry = zipGetNextEntry(zip, n);
    if (!entry) return false;
    if (strcmp(entry->name, leftOut) != 0) {
      // The name with its NUL, then the CRC-32 and the size.
      uint8_t fields[8];
      PutLe32(fields, entry->crc);
      PutLe32(fields + 4, uint32_t(entry->size));
      Sha256Update(&sha, entry->name, strlen(entry->name) + 1);
      Sha256Update(&sha, fields, sizeof fields);
    }
    zipFreeEntry(zip, entry);
  }
  *digest = Sha256Hex(&sha);
  return true;
}

bool zipCheckEntries(ZipArchive* zip, std::string* fault) {
  // Each entry is written into memory, emptied before the next: the data
  // must be read whole for its CRC, and nothing of it is kept.
  int fd = memfd_create("setup-check", MFD_CLOEXEC);
  if (fd < 0) {
    *fault = zip->path;
    return false;
  }
  bool sound = true;
  for (int32_t n = 0; n < zip->total && sound; n++) {
    ZipEntryInfo* entry = zipGetNextEntry(zip, n);
    if (!entry) {
      *fault = "#" + std::to_string(n + 1);
      sound = false;
      break;
    }
    int error = 0;
    if (!IsDirectoryEntry(entry)) {
      sound = ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 &&
              WriteEntryData(DataOf(zip, entry), fd, nullptr, &error) == Written::kWhole;
      if (!sound) *fault = entry->name;
    }
    zipFreeEntry(zip, entry);
  }
  close(fd);
  return sound;
}
