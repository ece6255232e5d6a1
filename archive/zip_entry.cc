// Entries of an open archive: made from a cell and its local header, found
// by position or by name, and handed back to be parked.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "archive/zip.h"
#include "archive/zip_format.h"
#include "archive/zip_internal.h"
#include "base/alloc.h"

namespace {

// An extra block: two little-endian length bytes, then len bytes.
uint8_t* NewExtraBlock(size_t len) {
  auto* block = static_cast<uint8_t*>(MemAlloc(2 + len));
  block[0] = uint8_t(len & 0xFF);
  block[1] = uint8_t(len >> 8);
  return block;
}

// The central header's extra field, read again through the directory's
// window since the directory bytes are not kept. Null with the last-error
// text set.
uint8_t* ReadCentralExtra(ZipArchive* zip, const ZipIndexCell* cell) {
  int64_t pos = int64_t(cell->cenpos) + CENHDR + uint16_t(cell->nelen - cell->elen);
  const uint8_t* bytes = windowAt(&zip->central, zip->fd, pos, cell->elen);
  if (!bytes) {
    zip->msg = "couldn't read CEN extra";
    return nullptr;
  }
  uint8_t* block = NewExtraBlock(cell->elen);
  memcpy(block + 2, bytes, cell->elen);
  return block;
}

bool IsAscii(const char* text) {
  for (; *text; text++) {
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  }
  return true;
}

ZipEntryInfo* Refuse(ZipArchive* zip, const char* text) {
  zip->msg = text;
  return nullptr;
}

// Walks the chain of the name's slot for an entry of exactly that name,
// parking each near miss.
ZipEntryInfo* FindInChain(ZipArchive* zip, const char* name, uint32_t hash) {
  uint16_t i = zip->table[hash % uint32_t(zip->tablelen)];
  for (; i != ZIP_ENDCHAIN; i = zip->cells[i].next) {
    if (zip->cells[i].hash != hash) continue;
    ZipEntryInfo* entry = readLOC(zip, i);
    if (!entry) continue;
    if (strcmp(entry->name, name) == 0) return entry;
    zipFreeEntry(zip, entry);
  }
  return nullptr;
}

}  // namespace

ZipEntryInfo* readLOC(ZipArchive* zip, int32_t index) {
  const ZipIndexCell* cell = &zip->cells[index];
  if (cell->locpos < 0) return Refuse(zip, "seek failed");
  // The central lengths first, which the local ones mostly repeat; then the
  // local lengths, so that nothing is taken from beyond what the file holds.
  const uint8_t* loc = windowAt(&zip->local, zip->fd, cell->locpos, LOCHDR + size_t(cell->nelen));
  if (!loc) return Refuse(zip, "couldn't read LOC header");
  if (LeBytes{loc}.U32(0) != LOCSIG) return Refuse(zip, "invalid LOC header (bad signature)");
  uint16_t nlen = LeBytes{loc}.U16(LOCNAM), elen = LeBytes{loc}.U16(LOCEXT);
  loc = windowAt(&zip->local, zip->fd, cell->locpos, LOCHDR + size_t(nlen) + elen);
  if (!loc) return Refuse(zip, "couldn't read LOC header");
  LeBytes h{loc};

  uint8_t* extra = nullptr;
  if (cell->elen > 0) {
    if (!(extra = ReadCentralExtra(zip, cell))) return nullptr;
  } else if (elen > 0) {
    extra = NewExtraBlock(elen);
    memcpy(extra + 2, loc + LOCHDR + nlen, elen);
  }
  auto* entry = static_cast<ZipEntryInfo*>(MemAlloc(sizeof(ZipEntryInfo)));
  memset(entry, 0, sizeof *entry);
  entry->name = static_cast<char*>(MemAlloc(size_t(nlen) + 1));
  memcpy(entry->name, loc + LOCHDR, nlen);
  entry->name[nlen] = '\0';
  entry->extra = extra;
  if (zip->comments) entry->comment = zip->comments[index];
  entry->size = cell->size;
  entry->csize = cell->csize;
  entry->crc = cell->crc;
  entry->time = h.U32(LOCTIM);
  entry->pos = int32_t(int64_t(cell->locpos) + LOCHDR + nlen + elen);  // within the file: all was read
  entry->mode = cell->mode;
  return entry;
}

ZipEntryInfo* zipGetNextEntry(ZipArchive* zip, int n) {
  if (n < 0 || n >= zip->total) return nullptr;
  return readLOC(zip, n);
}

int64_t zipSizeOfEntries(const ZipArchive* zip) {
  int64_t sum = 0;
  // Sizes are unsigned 32-bit: one above 2 GiB must not subtract.
  for (int32_t i = 0; i < zip->readable; i++) sum += uint32_t(zip->cells[i].size);
  return sum;
}

bool zipNameLacksPrefix(ZipArchive* zip, int n, const char* prefix) {
  if (n < 0 || n >= zip->total || !IsAscii(prefix)) return false;
  const ZipIndexCell* cell = &zip->cells[n];
  size_t len = strlen(prefix), nlen = uint16_t(cell->nelen - cell->elen);
  if (nlen < len) return true;
  const uint8_t* name = windowAt(&zip->central, zip->fd, int64_t(cell->cenpos) + CENHDR, len);
  return name && memcmp(name, prefix, len) != 0;
}

ZipEntryInfo* zipFindEntry(ZipArchive* zip, const char* name, int32_t* sizeP, int32_t* nameLenP) {
  uint32_t hash = zipHash(name, strlen(name));
  ZipEntryInfo* entry = zip->cache;
  if (entry && strcmp(entry->name, name) == 0) {
    zip->cache = nullptr;
  } else if (!(entry = FindInChain(zip, name, hash))) {
    return nullptr;
  }
  if (sizeP) *sizeP = entry->size;
  if (nameLenP) *nameLenP = int32_t(strlen(entry->name));
  return entry;
}

ZipEntryInfo* zipGetEntry(ZipArchive* zip, const char* name) {
  return zipFindEntry(zip, name, nullptr, nullptr);
}

ZipNameLengths zipNameLengths(ZipArchive* zip) {
  ZipNameLengths longest = {0, 0};
  for (int i = 0;; i++) {
    ZipEntryInfo* entry = zipGetNextEntry(zip, i);
    if (!entry) break;
    const char* name = entry->name;
    longest.name = std::max(longest.name, strlen(name));
    for (const char* part = name; *part;) {
      size_t length = strcspn(part, "/");
      longest.component = std::max(longest.component, length);
      part += length;
      if (*part) part++;
    }
    zipFreeEntry(zip, entry);
  }
  return longest;
}

bool zipHoldsPath(ZipArchive* zip, const char* path) {
  size_t length = strlen(path);
  bool holds = false;
  for (int i = 0; !holds; i++) {
    // Passed by on the central name, as the extraction passes entries by.
    if (i < zip->readable && zipNameLacksPrefix(zip, i, path)) continue;
    ZipEntryInfo* entry = zipGetNextEntry(zip, i);
    if (!entry) break;
    const char* name = entry->name;
    holds = strncmp(name, path, length) == 0 && (!name[length] || name[length] == '/');
    zipFreeEntry(zip, entry);
  }
  return holds;
}

void zipFreeEntry(ZipArchive* zip, ZipEntryInfo* entry) {
  if (!entry) return;
  freeEntry(zip->cache);
  zip->cache = entry;
}
