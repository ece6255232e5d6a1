#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "archive/zip_format.h"
#include "archive/zip_internal.h"
#include "archive/zip_testing.h"

namespace {

// Four entries: deflated text of several input blocks, stored random bytes,
// a small deflated text, and data deflated at level 0 (stored blocks, which
// inflate accepts whatever bytes they hold).
constexpr char kGoodArchive[] =
    "random.seed(7)\n"
    "words = ['alpha', 'beta', 'gamma', 'delta', 'omega', 'sigma', 'kappa', 'zeta']\n"
    "text = ' '.join(random.choice(words) for _ in range(20000)).encode()\n"
    "blob = bytes(random.getrandbits(8) for _ in range(40000))\n"
    "z = zipfile.ZipFile(out, 'w')\n"
    "z.writestr('a.txt', text, compress_type=zipfile.ZIP_DEFLATED)\n"
    "z.writestr('b.bin', blob, compress_type=zipfile.ZIP_STORED)\n"
    "z.writestr('c.txt', b'small text ' * 10, compress_type=zipfile.ZIP_DEFLATED)\n"
    "z.writestr('d.raw', blob + blob, compress_type=zipfile.ZIP_DEFLATED, compresslevel=0)\n"
    "z.close()";
const char* const kNames[] = {"a.txt", "b.bin", "c.txt", "d.raw"};

using Change = std::function<void(std::string*, const ZipLayout&)>;

// Builds a patch without applying it; the lambda captures its arguments by value because the table
// keeps it after this call returns. A negative entryOrEnd picks the END record, whatever central
// says. Cen(2, CENOFF, 4, 0x7FFFFFF0) writes the bytes F0 FF FF 7F at l.cen[2] + CENOFF.
Change Set(int entryOrEnd, bool central, int field, int width, uint64_t value) {
  return [=](std::string* b, const ZipLayout& l) {
    size_t at = entryOrEnd < 0 ? l.end : central ? l.cen[size_t(entryOrEnd)] : l.loc[size_t(entryOrEnd)];
    PutLittleEndian(b, at + size_t(field), width, value);
  };
}
Change Cen(int i, int field, int width, uint64_t value) { return Set(i, true, field, width, value); }
Change Loc(int i, int field, int width, uint64_t value) { return Set(i, false, field, width, value); }
Change End(int field, int width, uint64_t value) { return Set(-1, false, field, width, value); }
// A negative delta wraps to a large unsigned number and the sum wraps back: 500 with -100 gives
// 400. Only the low width bytes are stored, so a carry out of the field does not reach its
// neighbour.
Change CenAdd(int i, int field, int width, int64_t delta) {
  return [=](std::string* b, const ZipLayout& l) {
    size_t at = l.cen[size_t(i)] + size_t(field);
    PutLittleEndian(b, at, width, GetLittleEndian(*b, at, width) + uint64_t(delta));
  };
}

// With indexFailure set, the test stops after the failed open, and entry, made and failure go
// unread. Otherwise made separates a broken local header, where zipGetNextEntry gives null, from
// damage that shows up when the returned entry is read.
struct Damage {
  const char* name;
  Change change;
  const char* indexFailure;  // the archive does not open, leaving this text
  int entry;                 // otherwise the entry that shows the damage
  bool made;                 // whether its local header is still read
  const char* failure;       // readLOC's last-error text or inflateFully's message;
                             // null: the entry extracts; "": no message (stored)
};

// The size and CRC-32 rows patch the central header and leave the local copy as it was, so their
// expected results depend on the central values being used.
const Damage kDamages[] = {
    {"intact", [](std::string*, const ZipLayout&) {}, nullptr, 3, true, nullptr},
    {"central directory size beyond the END record",
     [](std::string* b, const ZipLayout& l) { PutLittleEndian(b, l.end + ENDSIZ, 4, l.end + 1); },
     "invalid END header (bad central directory size)", 0, false, nullptr},
    {"negative central directory size", End(ENDSIZ, 4, 0x80000000u), "invalid END header (bad central directory size)", 0, false, nullptr},
    {"central directory offset beyond its start",
     [](std::string* b, const ZipLayout& l) { PutLittleEndian(b, l.end + ENDOFF, 4, GetLittleEndian(*b, l.end + ENDOFF, 4) + 1); },
     "invalid END header (bad central directory offset)", 0, false, nullptr},
    {"entry count beyond the directory", End(ENDTOT, 2, 0xFFF0), "invalid END header (bad entry count)", 0, false, nullptr},
    {"extra field swallowing the next headers",
     [](std::string* b, const ZipLayout& l) { PutLittleEndian(b, l.cen[0] + CENEXT, 2, l.end - l.cen[0] - CENHDR - 5 - 3); },
     "invalid CEN header (bad header size)", 0, false, nullptr},
    {"comment running past the directory", Cen(3, CENCOM, 2, 0xFFFF), "invalid CEN header (bad header size)", 0, false, nullptr},
    {"central header signature", Cen(2, 0, 1, 'X'), "invalid CEN header (bad signature)", 0, false, nullptr},
    {"encryption flag", Cen(1, CENFLG, 2, 1), "invalid CEN header (encrypted entry)", 0, false, nullptr},
    {"method 12", Cen(1, CENHOW, 2, 12), "invalid CEN header (bad compression method)", 0, false, nullptr},

    {"local header signature", Loc(1, 0, 1, 'X'), nullptr, 1, false, "invalid LOC header (bad signature)"},
    {"local header beyond the file", Cen(2, CENOFF, 4, 0x7FFFFFF0), nullptr, 2, false, "couldn't read LOC header"},
    {"negative local header position", Cen(0, CENOFF, 4, 0xFFFFFFF0u), nullptr, 0, false, "seek failed"},
    {"local name and extra past the end of the file",
     [](std::string* b, const ZipLayout& l) {
       // Both lengths are needed to get past the end of the file: d.raw holds 80000 bytes, more
       // than one length of 65535 can skip, while the two together skip 131070.
       PutLittleEndian(b, l.loc[3] + LOCNAM, 2, 0xFFFF);
       PutLittleEndian(b, l.loc[3] + LOCEXT, 2, 0xFFFF);
     },
     "invalid LOC header (name differs from CEN)", 0, false, nullptr},
    {"local signature, then lengths past the end of the file",
     [](std::string* b, const ZipLayout& l) {
       (*b)[l.loc[3]] = 'X';
       // The lengths are those of the row before, but with the signature broken too, the archive
       // opens and the failure moves to fetching entry 3.
       PutLittleEndian(b, l.loc[3] + LOCNAM, 2, 0xFFFF);
       PutLittleEndian(b, l.loc[3] + LOCEXT, 2, 0xFFFF);
     },
     nullptr, 3, false, "invalid LOC header (bad signature)"},

    {"deflated size one byte larger", CenAdd(0, CENLEN, 4, 1), nullptr, 0, true, "inflateFully: Unexpected end of stream"},
    {"deflated data inflating past its recorded size", Cen(0, CENLEN, 4, 1000), nullptr, 0, true,
     "inflateFully: Unexpected end of stream"},
    {"deflated size negative", Cen(0, CENLEN, 4, 0xFFFFFFFFu), nullptr, 0, true,
     "inflateFully: Unexpected end of stream"},
    {"deflated CRC-32", CenAdd(0, CENCRC, 4, 1), nullptr, 0, true, "inflateFully: CRC-32 mismatch"},
    {"compressed size well short", CenAdd(0, CENSIZ, 4, -100), nullptr, 0, true, "inflateFully: Unexpected end of stream"},
    {"compressed size beyond the file", Cen(3, CENSIZ, 4, 0x7FFFFF00),
     "invalid LOC header (entry data overlaps CEN)", 0, false, nullptr},
    {"corrupt deflate block",
     [](std::string* b, const ZipLayout& l) { (*b)[l.data[0]] = char(0xFF); },
     nullptr, 0, true, "invalid block type"},
    {"archive cut off inside deflated data",
     [](std::string* b, const ZipLayout& l) {
       // The cut keeps 1000 bytes of d.raw's data and runs up to the first central header, so the
       // directory survives and d.raw's recorded compressed size now reaches into it.
       size_t from = l.data[3] + 1000, removed = l.cen[0] - from;
       // The directory moves back by the number of removed bytes, so lowering ENDOFF by the same
       // number keeps the local offsets valid. This must come before the erase, since l.end is a
       // position in the uncut bytes.
       PutLittleEndian(b, l.end + ENDOFF, 4, GetLittleEndian(*b, l.end + ENDOFF, 4) - removed);
       b->erase(from, removed);
     },
     "invalid LOC header (entry data overlaps CEN)", 0, false, nullptr},
    {"stored CRC-32", CenAdd(1, CENCRC, 4, 1), nullptr, 1, true, ""},
    {"stored size one byte larger", CenAdd(1, CENLEN, 4, 1), "invalid LOC header (overlapping entries)", 0, false,
     nullptr},
    {"stored size one byte smaller", CenAdd(1, CENLEN, 4, -1), nullptr, 1, true, ""},
    {"stored size beyond the file", Cen(1, CENLEN, 4, 0x7FFFFF00), "invalid LOC header (overlapping entries)", 0,
     false, nullptr},
    {"stored size negative", Cen(1, CENLEN, 4, 0xFFFFFFFFu), "invalid LOC header (overlapping entries)", 0, false,
     nullptr},
    {"local name longer than the central one", Loc(1, LOCNAM, 2, 8), "invalid LOC header (name differs from CEN)", 0,
     false, nullptr},
};

// Checks the damaged entry itself; fails the test when it disagrees.
void CheckEntry(ZipArchive* zip, const Damage& d, const ScopedTempDir& dir) {
  ZipEntryInfo* entry = zipGetNextEntry(zip, d.entry);
  EXPECT_EQ(entry != nullptr, d.made);
  if (!entry) {
    EXPECT_STREQ(zip->msg, d.failure);
    return;
  }
  std::string out = dir.Sub("entry.out");
  EXPECT_EQ(zipReadEntry(zip, entry, out.c_str()), d.failure ? 0 : 1);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // A recorded size can be negative, as in the row that writes 0xFFFFFFFF. The max turns it into
  // 0, so the file must then be empty.
  EXPECT_LE(st.st_size, std::max<int64_t>(entry->size, 0));  // never beyond the recorded size
  // A stored entry has a csize of zero and inflateFully would refuse it, so stored rows are
  // checked through zipReadEntry alone and need no failure text.
  if (entry->csize) {
    int fd = open(out.c_str(), O_WRONLY | O_TRUNC);
    // The starting value shows whether inflateFully sets the message: after a success it must have
    // become null, not just been left alone.
    const char* msg = "unset";
    EXPECT_EQ(inflateFully(zip, entry, fd, &msg), d.failure ? 0 : 1);
    EXPECT_STREQ(msg, d.failure && *d.failure ? d.failure : nullptr);
    close(fd);
  }
  zipFreeEntry(zip, entry);
}

// Extraction keeps the entries before the damaged one intact, writes
// nothing after it and fails, also when the damaged entry's local header
// cannot be read.
void CheckExtraction(ZipArchive* zip, const Damage& d, const ScopedTempDir& dir) {
  std::string out = dir.Sub("out");
  EXPECT_EQ(UnzipFiles(zip, out.c_str(), nullptr), d.failure ? 0 : 1);
  for (int i = 0; i < 4; i++) {
    std::string path = out + "/" + kNames[i];
    // When the stored CRC-32 is wrong, entry 1 is damaged but made: a.txt must match the
    // reference, c.txt and d.raw must be missing, and b.bin is tested for neither.
    bool intact = i < d.entry || !d.failure;
    if (intact) {
      EXPECT_EQ(ReadFile(path), ReadFile(dir.Sub("ref/") + kNames[i])) << kNames[i];
    }
    if (i > d.entry || (i == d.entry && !d.made)) {
      EXPECT_NE(access(path.c_str(), F_OK), 0) << kNames[i];
    }
  }
}

// What the launcher's space check adds up: the sizes of the entries that
// the enumeration gives, up to the first it cannot give.
int64_t EnumeratedSize(ZipArchive* zip) {
  int64_t sum = 0;
  for (int i = 0;; i++) {
    ZipEntryInfo* entry = zipGetNextEntry(zip, i);
    if (!entry) return sum;
    // The size is added as unsigned, so a field of 0xFFFFFFFF counts as 4294967295 and not as -1.
    // The 64-bit sum has room for such values.
    sum += uint32_t(entry->size);
    zipFreeEntry(zip, entry);
  }
}

// The index's sum and an extraction selecting nothing (which passes every
// entry by on its central name) both stop where the enumeration does.
void CheckPassingBy(ZipArchive* zip, const Damage& d, const ScopedTempDir& dir) {
  EXPECT_EQ(zipSizeOfEntries(zip), EnumeratedSize(zip));
  bool headerMissing = d.failure && !d.made;
  UnzipOutcome outcome = UnzipWith(zip, dir.Sub("none").c_str(), "none/", UnzipOptions{});
  EXPECT_EQ(outcome.end, headerMissing ? UnzipEnd::kDamaged : UnzipEnd::kExtracted);
}

// The check of every entry's data stops at the damaged entry, naming it
// when its header could still be read.
void CheckWholeCheck(ZipArchive* zip, const Damage& d) {
  std::string fault = "unset";
  EXPECT_EQ(zipCheckEntries(zip, &fault), d.failure == nullptr);
  EXPECT_EQ(fault, d.failure && d.made ? kNames[d.entry] : "");
}

TEST(ZipData, DamagedArchives) {
  ScopedTempDir fixtures;
  ASSERT_TRUE(MakeZipWithPython(fixtures.Sub("good.zip"), kGoodArchive));
  ASSERT_EQ(Sh(fixtures.path(), "unzip -q good.zip -d ref"), 0);
  std::string good = ReadFile(fixtures.Sub("good.zip"));
  ZipLayout layout = LayOut(good);
  ASSERT_EQ(layout.cen.size(), 4u);
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    ScopedTempDir dir;
    ASSERT_EQ(symlink(fixtures.Sub("ref").c_str(), dir.Sub("ref").c_str()), 0);
    std::string bytes = good;
    d.change(&bytes, layout);
    std::string path = dir.Sub("bad.zip");
    WriteFile(path, bytes);
    int code = 0;
    ZipArchive* zip = zipOpen(path.c_str(), &code);
    if (d.indexFailure) {
      EXPECT_EQ(zip, nullptr);
      EXPECT_EQ(code, -2);
      EXPECT_EQ(IndexFailure(path), d.indexFailure);
      if (zip) zipClose(zip);
      continue;
    }
    ASSERT_NE(zip, nullptr);
    CheckPassingBy(zip, d, dir);
    CheckWholeCheck(zip, d);
    CheckEntry(zip, d, dir);
    CheckExtraction(zip, d, dir);
    zipClose(zip);
  }
}

TEST(ZipData, RawReadBounds) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "z = zipfile.ZipFile(out, 'w')\n"
                                "z.writestr('empty', '')\n"
                                "z.writestr('ten', '0123456789')\n"
                                "z.close()"));
  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  ZipEntryInfo* empty = zipGetNextEntry(zip, 0);
  ZipEntryInfo* ten = zipGetNextEntry(zip, 1);
  struct Read {
    ZipEntryInfo* entry;
    int32_t pos, len, result;
    const char* data;
    const char* msg;
  };
  const char* outOfRange = "zipRead: specified offset out of range";
  // Position 10 of a ten-byte entry is already out of range, and so is position 0 of the empty
  // one. Within range, a length of zero or less returns 0, and 100 bytes from position 7 shrink to
  // the 3 that remain.
  const Read reads[] = {
      {empty, 0, 10, -1, "", outOfRange}, {ten, 10, 1, -1, "", outOfRange}, {ten, -1, 1, -1, "", outOfRange},
      {ten, 3, 0, 0, "", nullptr},        {ten, 3, -5, 0, "", nullptr},     {ten, 7, 100, 3, "789", nullptr},
      {ten, 0, 4, 4, "0123", nullptr},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(std::to_string(r.pos) + "+" + std::to_string(r.len));
    // The zeros end the text that was read, as no row reads more than ten bytes. They also show
    // that a refused read puts no text in the buffer.
    char buf[100] = {};
    // A read that succeeds must clear an earlier message, too.
    zip->msg = "stale";
    EXPECT_EQ(zipRead(zip, r.entry, r.pos, buf, r.len), r.result);
    EXPECT_EQ(std::string(buf), r.data);
    EXPECT_STREQ(zip->msg, r.msg);
  }
  const char* msg = nullptr;
  EXPECT_EQ(inflateFully(zip, ten, 1, &msg), 0);
  EXPECT_STREQ(msg, "inflateFully: entry not compressed");
  std::string out = dir.Sub("empty.out");
  // Extracting an empty entry succeeds, although zipRead refuses even position 0 of it, so
  // extraction must not treat that refusal as a failure.
  EXPECT_EQ(zipReadEntry(zip, empty, out.c_str()), 1);
  EXPECT_EQ(ReadFile(out), "");
  zipFreeEntry(zip, empty);
  zipFreeEntry(zip, ten);
  zipClose(zip);
}

TEST(ZipData, OutputFileHoldsExactlyTheEntry) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                                "i = zipfile.ZipInfo('x'); i.external_attr = 0o644 << 16\n"
                                "z.writestr(i, 'short', compress_type=zipfile.ZIP_DEFLATED)\n"
                                "z.writestr('y', 'stored', compress_type=zipfile.ZIP_STORED)\n"
                                "z.close()"));
  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  // The umask applies to the whole process. Under 022 a file created as 0777 would show as 0755,
  // so the 0700 expected below can tell them apart. It holds for x although the archive records
  // 0644.
  umask(022);
  for (const char* name : {"x", "y"}) {
    SCOPED_TRACE(name);
    ZipEntryInfo* entry = zipGetEntry(zip, name);
    ASSERT_NE(entry, nullptr);
    std::string fresh = dir.Sub(std::string("fresh-") + name), old = dir.Sub(std::string("old-") + name);
    EXPECT_EQ(zipReadEntry(zip, entry, fresh.c_str()), 1);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The old file is far longer than the 5 or 6 bytes that replace it, so without truncation a
    // tail of # characters would remain.
    WriteFile(old, std::string(100000, '#'));
    EXPECT_EQ(zipReadEntry(zip, entry, old.c_str()), 1);
    EXPECT_EQ(ReadFile(old), ReadFile(fresh));

    // A link where the file goes is not followed.
    std::string link = dir.Sub(std::string("link-") + name), target = dir.Sub("target");
    WriteFile(target, "untouched");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(zipReadEntry(zip, entry, link.c_str()), 0);
    EXPECT_EQ(ReadFile(target), "untouched");

    EXPECT_EQ(zipReadEntry(zip, entry, dir.Sub("missing/dir/file").c_str()), 0);
    zipFreeEntry(zip, entry);
  }
  zipClose(zip);
}

// Entries on both sides of the sizes that are inflated in one call instead
// of streamed: compressible text around the output block, random bytes
// around the input block. Each extracts exactly, and each fails on a wrong
// CRC-32 the way streaming names it.
TEST(ZipData, EntriesAroundTheWholeBufferLimits) {
  ScopedTempDir dir;
  // 262144 is tried with one byte less and one more. Random bytes do not shrink, so the sizes from
  // 65500 to 65560 also have compressed lengths close to 65536.
  const int sizes[] = {262143, 262144, 262145, 65500, 65530, 65560, 70000};
  std::string script = "random.seed(5)\nz = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n";
  for (int n : sizes) {
    std::string size = std::to_string(n);
    std::string data = n > 100000 ? "(b'abcdefgh' * 40000)[:" + size + "]" : "random.randbytes(" + size + ")";
    script += "z.writestr('e" + size + "', " + data + ")\n";
  }
  script += "z.close()";
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"), script));
  ASSERT_EQ(Sh(dir.path(), "unzip -q a.zip -d ref"), 0);
  std::string good = ReadFile(dir.Sub("a.zip"));
  ZipLayout layout = LayOut(good);
  std::string bad = good;
  // Flipping one bit makes sure that the CRC-32 differs from the right one. No length changes, so
  // the good archive's layout fits the copy as well.
  for (size_t at : layout.cen) PutLittleEndian(&bad, at + CENCRC, 4, GetLittleEndian(bad, at + CENCRC, 4) ^ 0x80);
  WriteFile(dir.Sub("bad.zip"), bad);
  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ZipArchive* broken = zipOpen(dir.Sub("bad.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  ASSERT_NE(broken, nullptr);
  for (int n : sizes) {
    std::string name = "e" + std::to_string(n);
    SCOPED_TRACE(name);
    ZipEntryInfo* entry = zipGetEntry(zip, name.c_str());
    ASSERT_NE(entry, nullptr);
    // A stored entry would miss the inflating code that this test is about.
    EXPECT_NE(entry->csize, 0);
    std::string out = dir.Sub(name + ".out");
    EXPECT_EQ(zipReadEntry(zip, entry, out.c_str()), 1);
    EXPECT_EQ(ReadFile(out), ReadFile(dir.Sub("ref/" + name)));
    zipFreeEntry(zip, entry);

    entry = zipGetEntry(broken, name.c_str());
    ASSERT_NE(entry, nullptr);
    int fd = open(out.c_str(), O_WRONLY | O_TRUNC);
    const char* msg = nullptr;
    EXPECT_EQ(inflateFully(broken, entry, fd, &msg), 0);
    EXPECT_STREQ(msg, "inflateFully: CRC-32 mismatch");
    close(fd);
    zipFreeEntry(broken, entry);
  }
  zipClose(zip);
  zipClose(broken);
}

// What inflating an entry into the file at path left: the result, the
// message and the file's bytes.
struct Outcome {
  int result;
  std::string msg;
  std::string bytes;
};
// The access mode selects how the data is written: a shared writable mapping needs a descriptor
// open for reading too, so O_WRONLY forces streaming. A null message becomes an empty string, so
// that two outcomes can be compared directly.
Outcome InflateInto(ZipArchive* zip, ZipEntryInfo* entry, const std::string& path, int access) {
  int fd = open(path.c_str(), access | O_CREAT | O_TRUNC, 0700);
  const char* msg = nullptr;
  int result = inflateFully(zip, entry, fd, &msg);
  close(fd);
  return {result, msg ? msg : "", ReadFile(path)};
}

// A large deflated entry goes into its file mapped in memory when the file
// is open for reading too (large enough for its pages to be faulted in
// ahead of the inflater); damaged, it fails as streaming it fails, with the
// same message and the same bytes left in the file.
TEST(ZipData, LargeEntriesInflateIntoTheirMappedFileAsTheyStream) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "random.seed(3)\n"
                                "words = [b'alpha', b'beta', b'gamma', b'delta', b'kappa']\n"
                                "text = b' '.join(random.choice(words) for _ in range(900000))\n"
                                "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                                "z.writestr('big', text)\n"
                                "z.close()"));
  ASSERT_EQ(Sh(dir.path(), "unzip -q a.zip -d ref"), 0);
  std::string good = ReadFile(dir.Sub("a.zip"));
  ZipLayout layout = LayOut(good);
  const struct {
    const char* name;
    Change change;
    // An empty text asks for a failure without fixing its message, but both ways of writing must
    // still agree on that message.
    const char* failure;  // null: the entry inflates
  } cases[] = {
      {"intact", [](std::string*, const ZipLayout&) {}, nullptr},
      {"CRC-32", CenAdd(0, CENCRC, 4, 1), "inflateFully: CRC-32 mismatch"},
      {"size one byte larger", CenAdd(0, CENLEN, 4, 1), "inflateFully: Unexpected end of stream"},
      {"size one byte smaller", CenAdd(0, CENLEN, 4, -1), "inflateFully: Unexpected end of stream"},
      {"compressed size short", CenAdd(0, CENSIZ, 4, -1000), "inflateFully: Unexpected end of stream"},
      {"corrupt block in the middle",
       [](std::string* b, const ZipLayout& l) {
         // The archive has one entry, so its compressed data ends where the first central header
         // begins, and half that distance lands inside the stream.
         size_t middle = l.data[0] + (l.cen[0] - l.data[0]) / 2;
         for (size_t i = 0; i < 64; i++) (*b)[middle + i] = char(0xFF);
       },
       ""},
  };
  std::string big = ReadFile(dir.Sub("ref/big"));
  // The words average 4.8 letters, 5.8 with the space, so 900000 of them give about 5.2 million
  // bytes, above the 4194304 asked for here. A text too short to be mapped would compare streaming
  // with itself.
  ASSERT_GT(big.size(), size_t(4) << 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.change(&bytes, layout);
    WriteFile(dir.Sub("bad.zip"), bytes);
    ZipArchive* zip = zipOpen(dir.Sub("bad.zip").c_str(), nullptr);
    ASSERT_NE(zip, nullptr);
    ZipEntryInfo* entry = zipGetEntry(zip, "big");
    ASSERT_NE(entry, nullptr);
    Outcome mapped = InflateInto(zip, entry, dir.Sub("mapped"), O_RDWR);
    Outcome streamed = InflateInto(zip, entry, dir.Sub("streamed"), O_WRONLY);
    EXPECT_EQ(mapped.result, c.failure ? 0 : 1);
    EXPECT_EQ(streamed.result, mapped.result);
    if (c.failure && *c.failure) {
      EXPECT_EQ(mapped.msg, c.failure);
    }
    EXPECT_EQ(streamed.msg, mapped.msg);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of text; the two sizes
    // are printed instead.
    EXPECT_TRUE(streamed.bytes == mapped.bytes) << streamed.bytes.size() << " and " << mapped.bytes.size() << " bytes";
    if (!c.failure) {
      EXPECT_TRUE(mapped.bytes == big);
    }
    EXPECT_EQ(zipReadEntry(zip, entry, dir.Sub("read").c_str()), mapped.result);
    EXPECT_TRUE(ReadFile(dir.Sub("read")) == mapped.bytes);
    zipFreeEntry(zip, entry);
    zipClose(zip);
  }
}

// The process's peak resident memory in KiB, which counts the pages of the
// files it maps.
long PeakResidentKiB() {
  std::string status = ReadFile("/proc/self/status");
  size_t at = status.find("VmHWM:");
  // The number starts after the six characters of the label; atol skips the blanks and stops at
  // the unit. A peak does not fall when memory is released, so two calls differ by the growth
  // beyond the earlier peak.
  return at == std::string::npos ? -1 : atol(status.c_str() + at + 6);
}

// An entry that claims far more than its compressed bytes can make costs
// no more memory than one of its real size: its pages are not faulted in
// ahead for the size it claims.
TEST(ZipData, AnEntryClaimingAHugeSizeTakesNoMemoryForIt) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "random.seed(5)\n"
                                "text = bytes(random.choice(b'abcdefgh') for _ in range(6 << 20))\n"
                                "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                                "z.writestr('big', text)\n"
                                "z.close()"));
  std::string bytes = ReadFile(dir.Sub("a.zip"));
  ZipLayout layout = LayOut(bytes);
  // Cen builds the patch and the second pair of parentheses applies it. The entry now claims 1
  // GiB, while its text has 6 << 20, or 6291456, bytes.
  Cen(0, CENLEN, 4, 1u << 30)(&bytes, layout);
  WriteFile(dir.Sub("bad.zip"), bytes);
  std::string archive = dir.Sub("bad.zip"), out = dir.Sub("big");
  // The child gives the measurement a process of its own. It exits with 2 when the entry is not
  // found, 3 when the read wrongly succeeds and 1 when memory grows too much.
  ChildResult child = RunChild([&] {
    ZipArchive* zip = zipOpen(archive.c_str(), nullptr);
    ZipEntryInfo* entry = zip ? zipGetEntry(zip, "big") : nullptr;
    if (!entry) return 2;
    long before = PeakResidentKiB();
    if (zipReadEntry(zip, entry, out.c_str()) != 0) return 3;
    // The bound of 256 << 10 KiB is 256 MiB, far above the real 6 MiB but a quarter of the claimed
    // size, so touching every claimed page would exceed it.
    return PeakResidentKiB() - before < (256 << 10) ? 0 : 1;
  });
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first.
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << "status " << child.status;
}

// Where the file cannot have the room its entry needs, the entry fails as a
// short write does, and no page of a mapping is ever left without its
// block: the process is not ended by SIGBUS.
TEST(ZipData, ALargeEntryWithoutRoomFailsWithoutAFault) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                                "z.writestr('big', b'0123456789' * 400000)\n"
                                "z.close()"));
  std::string archive = dir.Sub("a.zip"), out = dir.Sub("big");
  ChildResult child = RunChild([&] {
    // The file size limit stands in for a full disk: the reservation and
    // every write past 1 MiB fail.
    signal(SIGXFSZ, SIG_IGN);
    // The entry needs 10 * 400000 = 4000000 bytes, well over the limit of 1048576. With SIGXFSZ
    // ignored, a write past the limit returns an error instead of ending the process. The limit
    // stays in the child, so the other tests are unaffected.
    struct rlimit limit = {1 << 20, 1 << 20};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    ZipArchive* zip = zipOpen(archive.c_str(), nullptr);
    ZipEntryInfo* entry = zip ? zipGetEntry(zip, "big") : nullptr;
    if (!entry) return 2;
    return zipReadEntry(zip, entry, out.c_str()) == 0 ? 0 : 1;
  });
  // A child ended by SIGBUS has not exited normally, which fails the test here.
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << "status " << child.status;
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_LE(st.st_size, 1 << 20);
}

}  // namespace
