// Opening an archive: the END record, the central directory index and the
// process-wide list of shared records.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "archive/zip.h"
#include "archive/zip_format.h"
#include "archive/zip_internal.h"
#include "base/alloc.h"

ZipArchive* zfiles = nullptr;

namespace {

// How much a window reads at least: the local headers of small entries, or
// the central headers of a few hundred entries.
constexpr size_t kReadAhead = 65536;

constexpr char kMetaInf[] = "META-INF/";
constexpr int kMetaInfLen = sizeof kMetaInf - 1;

// The block of up to ENDHDR bytes before pos that the END search reads next.
int NextBlockLength(int64_t len, int64_t pos) {
  return int(std::min<int64_t>(ENDHDR, END_MAXLEN - (len - pos)));
}

// Reads the C comment bytes behind an END record at pos into zip->comment.
bool ReadArchiveComment(ZipArchive* zip, int64_t pos, int clen) {
  char* text = static_cast<char*>(malloc(size_t(clen) + 1));
  if (!text) return false;
  if (readAt(zip->fd, pos + ENDHDR, text, size_t(clen)) != clen) {
    free(text);
    return false;
  }
  text[clen] = '\0';
  zip->comment = text;
  return true;
}

bool Refuse(ZipArchive* zip, const char* text) {
  zip->msg = text;
  return false;
}

bool IsMetaInfName(const uint8_t* name, int len) {
  if (len < kMetaInfLen) return false;
  for (int i = 0; i < kMetaInfLen; i++) {
    int c = name[i] >= 'a' && name[i] <= 'z' ? name[i] - 'a' + 'A' : name[i];
    if (c != kMetaInf[i]) return false;
  }
  return true;
}

char* CopyText(const uint8_t* bytes, int len) {
  char* text = static_cast<char*>(malloc(size_t(len) + 1));
  if (!text) return nullptr;
  memcpy(text, bytes, size_t(len));
  text[len] = '\0';
  return text;
}

// Keeps a copy of a META-INF name in the first empty slot, doubling the
// slots when none is left.
bool AddMetaName(ZipArchive* zip, const uint8_t* name, int len) {
  char* copy = CopyText(name, len);
  if (!copy) return false;
  int slot = 0;
  while (slot < zip->metacount && zip->metanames[slot]) slot++;
  if (slot == zip->metacount) {
    int32_t count = zip->metacount ? zip->metacount * 2 : 2;
    auto* grown = static_cast<char**>(calloc(size_t(count), sizeof(char*)));
    if (!grown) {
      free(copy);
      return false;
    }
    if (zip->metanames) memcpy(grown, zip->metanames, size_t(zip->metacount) * sizeof(char*));
    free(zip->metanames);
    zip->metanames = grown;
    zip->metacount = count;
  }
  zip->metanames[slot] = copy;
  return true;
}

bool AddEntryComment(ZipArchive* zip, int32_t index, const uint8_t* text, int len) {
  if (!zip->comments) {
    zip->comments = static_cast<char**>(calloc(size_t(zip->total), sizeof(char*)));
    if (!zip->comments) return false;
  }
  zip->comments[index] = CopyText(text, len);
  return zip->comments[index] != nullptr;
}

// Checks the END fields in their documented order; null when they are sound.
const char* CheckEND(int64_t endpos, int64_t cenlen, int64_t cenoff, int32_t total) {
  if (cenlen < 0 || cenlen > endpos) return "invalid END header (bad central directory size)";
  if (cenoff < 0 || cenoff > endpos - cenlen) return "invalid END header (bad central directory offset)";
  if (int64_t(CENHDR) * total > cenlen) return "invalid END header (bad entry count)";
  if (total > ZIP_MAXENTRIES) return "too many entries in ZIP file";
  return nullptr;
}

// Fills cell i from the central header at offset k of the directory cen of
// length cenlen and advances k past it; false with the last-error text set,
// or with none when memory ran out.
bool IndexEntry(ZipArchive* zip, const uint8_t* cen, int64_t cenlen, int64_t cenpos,
                       int64_t base, int32_t i, int64_t* k) {
  const char* badSize = "invalid CEN header (bad header size)";
  if (*k + CENHDR > cenlen) return Refuse(zip, badSize);
  LeBytes h{cen + *k};
  if (h.U32(0) != CENSIG) return Refuse(zip, "invalid CEN header (bad signature)");
  if (h.U16(CENFLG) & 1) return Refuse(zip, "invalid CEN header (encrypted entry)");
  int method = h.U16(CENHOW);
  if (method != STORED && method != DEFLATED) return Refuse(zip, "invalid CEN header (bad compression method)");
  int nlen = h.U16(CENNAM), elen = h.U16(CENEXT), clen = h.U16(CENCOM);
  if (*k + CENHDR + nlen + elen + clen > cenlen) return Refuse(zip, badSize);

  const uint8_t* name = cen + *k + CENHDR;
  ZipIndexCell* cell = &zip->cells[i];
  cell->size = int32_t(h.U32(CENLEN));
  cell->csize = method == STORED ? 0 : int32_t(h.U32(CENSIZ));
  cell->crc = h.U32(CENCRC);
  cell->nelen = uint16_t(nlen + elen);
  // A position beyond the file wraps; readLOC then finds no local header.
  cell->locpos = int32_t(uint32_t(h.U32(CENOFF) + uint64_t(base)));
  cell->cenpos = int32_t(cenpos + *k);
  cell->elen = uint16_t(elen);
  cell->mode = RecordedFileMode(h.U16(CENVEM) >> 8, h.U32(CENATX));
  cell->hash = zipHash(reinterpret_cast<const char*>(name), size_t(nlen));
  if (IsMetaInfName(name, nlen) && !AddMetaName(zip, name, nlen)) return false;
  if (clen > 0 && !AddEntryComment(zip, i, name + nlen + elen, clen)) return false;

  uint32_t slot = cell->hash % uint32_t(zip->tablelen);
  cell->next = zip->table[slot];
  zip->table[slot] = uint16_t(i);
  *k += CENHDR + nlen + elen + clen;
  return true;
}

// Builds the cells and hash chains from the directory bytes; 1 or 0.
int IndexDirectory(ZipArchive* zip, const uint8_t* cen, int64_t cenlen, int64_t cenpos, int64_t base) {
  zip->cells = static_cast<ZipIndexCell*>(calloc(size_t(std::max(zip->total, 1)), sizeof(ZipIndexCell)));
  zip->tablelen = std::max(zip->total / 2, 1);
  zip->table = static_cast<uint16_t*>(malloc(size_t(zip->tablelen) * sizeof(uint16_t)));
  if (!zip->cells || !zip->table) return 0;
  std::fill(zip->table, zip->table + zip->tablelen, ZIP_ENDCHAIN);
  int64_t k = 0;
  for (int32_t i = 0; i < zip->total; i++) {
    if (!IndexEntry(zip, cen, cenlen, cenpos, base, i, &k)) return 0;
  }
  // Records left behind are entries the count hides (a count too low, or
  // one that wrapped at 65,536).
  if (k != cenlen) return Refuse(zip, "invalid END header (bad entry count)");
  return (zip->msg = verifyIndex(zip, cen, cenpos)) == nullptr;
}

}  // namespace

uint16_t RecordedFileMode(unsigned madeBy, uint32_t attributes) {
  if (madeBy != UNIX_HOST) return 0700;
  // Only the permission bits, none of the special ones, and no writing by
  // anyone but the owner: the tree is the user's own.
  uint16_t recorded = uint16_t((attributes >> 16) & 0755);
  return uint16_t(recorded | 0600);
}

uint32_t zipHash(const char* name, size_t len) {
  uint32_t h = 0;
  for (size_t i = 0; i < len; i++) h = 31 * h + uint32_t(int32_t(static_cast<signed char>(name[i])));
  return h;
}

int64_t readAt(int fd, int64_t pos, void* buf, size_t n) {
  if (pos < 0 || lseek(fd, pos, SEEK_SET) == -1) return -1;
  return readFully(fd, buf, n);
}

int64_t readFully(int fd, void* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, static_cast<char*>(buf) + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += size_t(r);
  }
  return int64_t(got);
}

const uint8_t* windowAt(ZipWindow* window, int fd, int64_t pos, size_t n) {
  if (pos < 0) return nullptr;
  int64_t end = window->start + int64_t(window->len);
  bool held = window->bytes && pos >= window->start && pos <= end && n <= size_t(end - pos);
  if (held) return window->bytes + (pos - window->start);
  if (window->room < std::max(n, kReadAhead)) {
    free(window->bytes);
    window->room = std::max(n, kReadAhead);
    window->bytes = static_cast<uint8_t*>(MemAlloc(window->room));
  }
  window->start = pos;
  window->len = 0;
  while (window->len < n) {
    size_t have = window->len;
    ssize_t got = pread(fd, window->bytes + have, window->room - have, off_t(pos) + off_t(have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    window->len += size_t(got);
  }
  return window->len >= n ? window->bytes : nullptr;
}

int64_t findEND(ZipArchive* zip, uint8_t* endbuf) {
  int64_t len = lseek(zip->fd, 0, SEEK_END);
  if (len == -1) return -1;
  // Each block is read in front of the first ENDHDR bytes of the block read
  // before it, so that a record straddling the two is seen whole.
  uint8_t buf[2 * ENDHDR] = {};
  for (int64_t pos = len; len - pos < END_MAXLEN;) {
    int count = NextBlockLength(len, pos);
    memmove(buf + count, buf, ENDHDR);
    pos -= count;
    if (readAt(zip->fd, pos, buf, size_t(count)) != count) return -1;
    for (int i = 0; i < count; i++) {
      LeBytes rec{buf + i};
      if (rec.U32(0) != ENDSIG || pos + i + ENDHDR + rec.U16(ENDCOM) != len) continue;
      memcpy(endbuf, buf + i, ENDHDR);
      int clen = rec.U16(ENDCOM);
      if (clen > 0 && !ReadArchiveComment(zip, pos + i, clen)) return -1;
      return pos + i;
    }
  }
  return 0;
}

int64_t readCEN(ZipArchive* zip) {
  zip->msg = nullptr;
  uint8_t endbuf[ENDHDR];
  int64_t endpos = findEND(zip, endbuf);
  if (endpos <= 0) return endpos;
  LeBytes end{endbuf};
  int64_t cenlen = int32_t(end.U32(ENDSIZ));
  int64_t cenoff = int32_t(end.U32(ENDOFF));
  zip->total = end.U16(ENDTOT);
  if ((zip->msg = CheckEND(endpos, cenlen, cenoff, zip->total))) return -1;

  int64_t cenpos = endpos - cenlen;
  auto* cen = static_cast<uint8_t*>(malloc(size_t(std::max<int64_t>(cenlen, 1))));
  if (!cen) return -1;
  int ok = readAt(zip->fd, cenpos, cen, size_t(cenlen)) == cenlen &&
           IndexDirectory(zip, cen, cenlen, cenpos, cenpos - cenoff);
  free(cen);
  if (!ok) {
    free(zip->cells);
    free(zip->table);
    zip->cells = nullptr;
    zip->table = nullptr;
    return -1;
  }
  return cenpos;
}

void freeEntry(ZipEntryInfo* entry) {
  if (!entry) return;
  free(entry->extra);
  free(entry->name);
  free(entry);
}

void freeZip(ZipArchive* zip) {
  freeEntry(zip->cache);
  free(zip->path);
  free(zip->comment);
  free(zip->cells);
  free(zip->table);
  free(zip->local.bytes);
  free(zip->central.bytes);
  for (int32_t i = 0; i < zip->metacount; i++) free(zip->metanames[i]);
  free(zip->metanames);
  if (zip->comments) {
    for (int32_t i = 0; i < zip->total; i++) free(zip->comments[i]);
    free(zip->comments);
  }
  free(zip);
}

ZipArchive* zipOpenGeneric(const char* path, int* code, int mode, int64_t lastModified) {
  if (code) *code = 0;
  for (ZipArchive* zip = zfiles; zip; zip = zip->next) {
    if (strcmp(zip->path, path) == 0 && (zip->lastModified == lastModified || zip->lastModified == 0) &&
        zip->refs < 0xFFFF) {
      zip->refs++;
      return zip;
    }
  }
  auto* zip = static_cast<ZipArchive*>(calloc(1, sizeof(ZipArchive)));
  if (!zip) return nullptr;
  zip->path = strdup(path);
  if (!zip->path) {
    free(zip);
    return nullptr;
  }
  zip->refs = 1;
  zip->lastModified = lastModified;
  zip->fd = open(path, mode);
  int failure = zip->fd == -1 ? -4 : 0;
  if (!failure) {
    int64_t len = lseek(zip->fd, 0, SEEK_END);
    if (len == -1 || len > 0x7FFFFFFF || readCEN(zip) <= 0) failure = -2;
    if (failure) close(zip->fd);
  }
  if (failure) {
    if (code) *code = failure;
    freeZip(zip);
    return nullptr;
  }
  zip->next = zfiles;
  zfiles = zip;
  return zip;
}

// Close-on-exec: no child of the launcher (a version test, the installer)
// inherits an archive that happens to be open.
ZipArchive* zipOpen(const char* path, int* code) {
  return zipOpenGeneric(path, code, O_RDONLY | O_CLOEXEC, 0);
}

void zipClose(ZipArchive* zip) {
  if (!zip || --zip->refs > 0) return;
  ZipArchive** link = &zfiles;
  while (*link && *link != zip) link = &(*link)->next;
  if (*link) *link = zip->next;
  close(zip->fd);
  freeZip(zip);
}
