// Entries of an open archive: made from a cell and its local header, found
// by position or by name, and handed back to be parked.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "archive/zip.h"
#include "archive/zip_format.h"
#include "archive/zip_internal.h"
#include "base/alloc.h"

namespace {

using Bytes = std::unique_ptr<uint8_t[], FreeDeleter>;

// The local header's fixed part with the central lengths of name and extra
// field, read at the descriptor's position; null on a short read.
Bytes ReadLocalHeader(int fd, const ZipIndexCell* cell) {
  size_t have = LOCHDR + size_t(cell->nelen);
  Bytes loc(static_cast<uint8_t*>(MemAlloc(have)));
  if (readFully(fd, loc.get(), have) != int64_t(have)) return nullptr;
  return loc;
}

// Reads on when the local lengths claim more than the central ones, so that
// nothing is taken from beyond what was read; false on a short read.
bool ReadLocalRest(int fd, const ZipIndexCell* cell, Bytes* loc) {
  size_t have = LOCHDR + size_t(cell->nelen);
  LeBytes h{loc->get()};
  size_t need = LOCHDR + size_t(h.U16(LOCNAM)) + h.U16(LOCEXT);
  if (need <= have) return true;
  Bytes whole(static_cast<uint8_t*>(MemAlloc(need)));
  memcpy(whole.get(), loc->get(), have);
  if (readFully(fd, whole.get() + have, need - have) != int64_t(need - have)) return false;
  *loc = std::move(whole);
  return true;
}

// An extra block: two little-endian length bytes, then len bytes.
uint8_t* NewExtraBlock(size_t len) {
  auto* block = static_cast<uint8_t*>(MemAlloc(2 + len));
  block[0] = uint8_t(len & 0xFF);
  block[1] = uint8_t(len >> 8);
  return block;
}

// The central header's extra field, which is read again from the file since
// the directory bytes are not kept. Null with the last-error text set.
uint8_t* ReadCentralExtra(ZipArchive* zip, const ZipIndexCell* cell) {
  int64_t pos = int64_t(cell->cenpos) + CENHDR + uint16_t(cell->nelen - cell->elen);
  if (lseek(zip->fd, pos, SEEK_SET) == -1) {
    zip->msg = "seek failed";
    return nullptr;
  }
  uint8_t* block = NewExtraBlock(cell->elen);
  if (readFully(zip->fd, block + 2, cell->elen) != cell->elen) {
    free(block);
    zip->msg = "couldn't read CEN extra";
    return nullptr;
  }
  return block;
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
  if (lseek(zip->fd, cell->locpos, SEEK_SET) == -1) return Refuse(zip, "seek failed");
  Bytes loc = ReadLocalHeader(zip->fd, cell);
  if (!loc) return Refuse(zip, "couldn't read LOC header");
  if (LeBytes{loc.get()}.U32(0) != LOCSIG) return Refuse(zip, "invalid LOC header (bad signature)");
  if (!ReadLocalRest(zip->fd, cell, &loc)) return Refuse(zip, "couldn't read LOC header");
  LeBytes h{loc.get()};
  uint16_t nlen = h.U16(LOCNAM), elen = h.U16(LOCEXT);

  uint8_t* extra = nullptr;
  if (cell->elen > 0) {
    if (!(extra = ReadCentralExtra(zip, cell))) return nullptr;
  } else if (elen > 0) {
    extra = NewExtraBlock(elen);
    memcpy(extra + 2, loc.get() + LOCHDR + nlen, elen);
  }
  auto* entry = static_cast<ZipEntryInfo*>(MemAlloc(sizeof(ZipEntryInfo)));
  memset(entry, 0, sizeof *entry);
  entry->name = static_cast<char*>(MemAlloc(size_t(nlen) + 1));
  memcpy(entry->name, loc.get() + LOCHDR, nlen);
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

void zipFreeEntry(ZipArchive* zip, ZipEntryInfo* entry) {
  if (!entry) return;
  freeEntry(zip->cache);
  zip->cache = entry;
}
