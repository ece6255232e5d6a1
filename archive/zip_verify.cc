// What the central directory claims, held against the local headers before
// anything is extracted: an archive whose names disagree or whose entries
// share bytes is refused when it is opened.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "archive/zip_format.h"
#include "archive/zip_internal.h"
#include "base/utf8.h"

namespace {

// Unicode code points of the CP437 bytes 0x80 to 0xFF; the lower half is ASCII.
const char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// A name as stored: its bytes and whether its header marks it UTF-8.
struct StoredName {
  const uint8_t* bytes;
  size_t len;
  bool utf8;
};

bool Decode(const StoredName& name, std::u32string* out) {
  if (name.utf8) return DecodeUtf8(name.bytes, name.len, out);
  for (size_t i = 0; i < name.len; i++) {
    uint8_t b = name.bytes[i];
    out->push_back(b < 0x80 ? char32_t(b) : kCp437High[b - 0x80]);
  }
  return true;
}

// Whether two headers name the same file. The same bytes are the same name
// whatever the flags say: the bytes are what is extracted, and some writers
// set the UTF-8 flag in one header only. Other bytes name the same file only
// when a tool rewrote one copy in the other encoding: both then decode to
// the same characters.
bool SameName(const StoredName& a, const StoredName& b) {
  if (a.len == b.len && memcmp(a.bytes, b.bytes, a.len) == 0) return true;
  if (a.utf8 == b.utf8) return false;
  std::u32string da, db;
  return Decode(a, &da) && Decode(b, &db) && da == db;
}

// The bytes of the file an entry occupies: its local header to the end of
// its data.
struct Span {
  int64_t start;
  int64_t end;
};

// What the local header of an entry shows.
enum class Local { kUnreadable, kSound, kNameDiffers };

// Bytes of the file read ahead: local headers of small entries lie close
// together, and one read then serves many of them.
struct Window {
  static constexpr size_t kReadAhead = 16384;
  int fd;
  std::vector<uint8_t> bytes;
  int64_t start = 0;
  size_t len = 0;

  // The n bytes at pos, or null when the file does not hold them all.
  const uint8_t* At(int64_t pos, size_t n) {
    if (pos < 0) return nullptr;
    if (pos >= start && pos + int64_t(n) <= start + int64_t(len)) return bytes.data() + (pos - start);
    bytes.resize(std::max(n, kReadAhead));
    ssize_t got;
    while ((got = pread(fd, bytes.data(), bytes.size(), off_t(pos))) < 0 && errno == EINTR) {
    }
    start = pos;
    len = got > 0 ? size_t(got) : 0;
    return len >= n ? bytes.data() : nullptr;
  }
};

// The verdict on the local header of cell, whose central name is cname, and
// the entry's span when it is sound. Entries whose local header cannot be
// read are left out of the check: the enumeration refuses them when it
// reaches them.
Local ReadSpan(Window* file, const ZipIndexCell& cell, const StoredName& cname, Span* span) {
  const uint8_t* loc = file->At(cell.locpos, LOCHDR);
  if (!loc || LeBytes{loc}.U32(0) != LOCSIG) return Local::kUnreadable;
  size_t nlen = LeBytes{loc}.U16(LOCNAM);
  if (!(loc = file->At(cell.locpos, LOCHDR + nlen))) return Local::kUnreadable;
  LeBytes h{loc};
  if (!SameName(cname, StoredName{loc + LOCHDR, nlen, (h.U16(LOCFLG) & UTF8NAME) != 0}))
    return Local::kNameDiffers;
  // A stored entry's cell has compressed size 0: its data is size bytes.
  uint32_t stored = uint32_t(cell.csize != 0 ? cell.csize : cell.size);
  span->start = cell.locpos;
  span->end = int64_t(cell.locpos) + LOCHDR + int64_t(nlen) + h.U16(LOCEXT) + int64_t(stored);
  return Local::kSound;
}

// The central name of a cell, read from the directory bytes cen that begin
// at file position cenpos.
StoredName CentralName(const ZipIndexCell& cell, const uint8_t* cen, int64_t cenpos) {
  const uint8_t* header = cen + (int64_t(cell.cenpos) - cenpos);
  LeBytes h{header};
  return StoredName{header + CENHDR, h.U16(CENNAM), (h.U16(CENFLG) & UTF8NAME) != 0};
}

// Null when no span starts inside an earlier one and none reaches into the
// central directory at cenpos.
const char* CheckSpans(std::vector<Span>* spans, int64_t cenpos) {
  std::sort(spans->begin(), spans->end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  int64_t reached = 0;
  for (const Span& s : *spans) {
    if (s.start < reached) return "invalid LOC header (overlapping entries)";
    reached = s.end;
  }
  if (reached > cenpos) return "invalid LOC header (entry data overlaps CEN)";
  return nullptr;
}

}  // namespace

const char* verifyIndex(ZipArchive* zip, const uint8_t* cen, int64_t cenpos) {
  std::vector<Span> spans;
  spans.reserve(size_t(zip->total));
  Window file{zip->fd, {}};
  for (int32_t i = 0; i < zip->total; i++) {
    const ZipIndexCell& cell = zip->cells[i];
    StoredName cname = CentralName(cell, cen, cenpos);
    // The text handed to callers ends at the first NUL: a name holding
    // one would be extracted under a name the directory does not show.
    if (memchr(cname.bytes, 0, cname.len)) return "invalid CEN header (bad entry name)";
    Span span;
    Local verdict = ReadSpan(&file, cell, cname, &span);
    if (verdict == Local::kNameDiffers) return "invalid LOC header (name differs from CEN)";
    if (verdict == Local::kSound) spans.push_back(span);
  }
  return CheckSpans(&spans, cenpos);
}
