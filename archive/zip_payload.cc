// The payload as a whole: the digest that names it, its names, and the check
// of every entry's data.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "archive/zip_internal.h"
#include "base/sha256.h"

namespace {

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

bool zipEntryNames(ZipArchive* zip, std::vector<std::string>* names) {
  for (int32_t n = 0; n < zip->total; n++) {
    ZipEntryInfo* entry = zipGetNextEntry(zip, n);
    if (!entry) return false;
    names->push_back(entry->name);
    zipFreeEntry(zip, entry);
  }
  return true;
}

bool zipCheckEntries(ZipArchive* zip, std::string* fault) {
  // Write-only, so that the data streams through the reader's checks rather
  // than into a mapping.
  fault->clear();
  int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) return false;
  bool sound = true;
  for (int32_t n = 0; sound && n < zip->total; n++) {
    ZipEntryInfo* entry = zipGetNextEntry(zip, n);
    fault->assign(entry ? entry->name : "");
    int error;
    sound = entry && WriteEntryData(DataOf(zip, entry), sink, nullptr, &error) == Written::kWhole;
    if (entry) zipFreeEntry(zip, entry);
  }
  if (sound) fault->clear();
  close(sink);
  return sound;
}
