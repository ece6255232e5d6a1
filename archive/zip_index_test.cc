/*
 * Builds real archives at run time with the zip, Python zipfile and jar tools and checks how the
 * index opens, refuses, shares and searches them. A typical test makes an archive in a temporary
 * directory, in some cases locates its records with LayOut and patches bytes, then calls zipOpen
 * and compares entries, codes or failure texts with expected values. Entries go back through
 * zipFreeEntry before zipClose releases the archive. The list head zfiles is shared by the whole
 * process, so the tests that expect it to be null rely on earlier tests having closed what they
 * opened.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "archive/zip_format.h"
#include "archive/zip_internal.h"
#include "archive/zip_testing.h"

namespace {

// Extracts the entry to content.out in dir and reads that file back, so each call replaces the
// result of the one before. A failed read comes back as "<failed>", which matches no content
// expected here and so shows up in the comparison.
std::string Content(ZipArchive* zip, ZipEntryInfo* entry, const ScopedTempDir& dir) {
  std::string out = dir.Sub("content.out");
  if (!zipReadEntry(zip, entry, out.c_str())) return "<failed>";
  return ReadFile(out);
}

// Walks the indexes from 0 until zipGetNextEntry returns null, giving the names in index order
// with duplicates kept. Each name is copied into a std::string before its entry is freed.
std::vector<std::string> Names(ZipArchive* zip) {
  std::vector<std::string> names;
  for (int i = 0; ZipEntryInfo* entry = zipGetNextEntry(zip, i); i++) {
    names.push_back(entry->name);
    zipFreeEntry(zip, entry);
  }
  return names;
}

// An Info-ZIP archive with a deflated and a stored file, made in dir.
void MakeInfoZipArchive(const ScopedTempDir& dir) {
  // Two thousand similar lines compress well, so zip deflates hello.txt and its compressed size
  // differs from its real one.
  std::string text;
  for (int i = 0; i < 2000; i++) text += "line " + std::to_string(i) + " of the text\n";
  ASSERT_EQ(Sh(dir.path(), "mkdir -p src/dir"), 0);
  WriteFile(dir.Sub("src/hello.txt"), text);
  WriteFile(dir.Sub("src/dir/stored.bin"), "stored bytes");
  // Two separate runs fix the order: hello.txt gets index 0 and dir/stored.bin index 1, which the
  // tests rely on. Running inside src keeps "src/" out of the names, and -0 stores the second file
  // without compression.
  ASSERT_EQ(Sh(dir.Sub("src"), "zip -q ../a.zip hello.txt && zip -q -0 ../a.zip dir/stored.bin"), 0);
}

// One way of placing a.zip in a file. When offsetsFromFileStart is false, the offsets in the
// archive count from its own first byte, so a reader has to add the length of whatever comes
// before it.
struct Placement {
  const char* name;
  const char* command;  // makes out from a.zip
  bool behindExecutable;
  bool offsetsFromFileStart;
};

// Plain concatenation leaves the recorded offsets as they were, so they are short by the length of
// /bin/true. In the last row zip -A rewrites them to count from the start of the file, and the
// base to add is 0 again although the executable is still in front.
const Placement kPlacements[] = {
    {"plain file", "cp a.zip out", false, true},
    {"appended to an executable", "cat /bin/true a.zip > out", true, false},
    {"appended, offsets from the file start", "cat /bin/true a.zip > out && zip -q -A out", true, true},
};

TEST(ZipIndex, FindsArchiveWhereverItsOffsetsCount) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.name);
    ScopedTempDir dir;
    MakeInfoZipArchive(dir);
    ASSERT_EQ(Sh(dir.path(), p.command), 0);
    std::string bytes = ReadFile(dir.Sub("out"));
    ZipLayout layout = LayOut(bytes);
    size_t exeLength = p.behindExecutable ? ReadFile("/bin/true").size() : 0;
    // Checks the fixture before the index: the base must be the executable's length only where the
    // offsets were left unadjusted. Otherwise the later comparisons could pass without covering
    // the case named.
    EXPECT_EQ(layout.base, p.offsetsFromFileStart ? 0 : exeLength);

    int code = 1;
    ZipArchive* zip = zipOpen(dir.Sub("out").c_str(), &code);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(Names(zip), (std::vector<std::string>{"hello.txt", "dir/stored.bin"}));
    for (int i = 0; i < 2; i++) {
      ZipEntryInfo* entry = zipGetNextEntry(zip, i);
      size_t loc = layout.loc[size_t(i)];
      // The layout holds absolute positions in the file, so a local header can never lie inside
      // the leading executable, whichever way the offsets count.
      EXPECT_GE(loc, exeLength);
      // The entry's pos must already include the base, since it is compared with the absolute
      // start of the data.
      EXPECT_EQ(size_t(entry->pos), layout.data[size_t(i)]);
      EXPECT_EQ(Content(zip, entry, dir), ReadFile(dir.Sub("src/") + entry->name));
      zipFreeEntry(zip, entry);
    }
    zipClose(zip);
  }
}

// A file ending and the result it must give. The code is 0 for success and -2 for a file refused
// as an archive; total is looked at only when the archive opens.
struct EndCase {
  const char* name;
  const char* script;  // Python making out
  int code;            // from zipOpen
  int total;           // entries when it opens
};

// The END record takes 22 bytes before its comment. A comment of 65,513 bytes makes 65,535 in all
// and is accepted; one byte more makes 65,536 and is refused. The same empty END record is refused
// as a whole file of 22 bytes but accepted behind the 10 bytes of "#!/bin/sh" and its newline.
const EndCase kEndCases[] = {
    {"comment of 65,513 bytes", "z = zipfile.ZipFile(out, 'w'); z.writestr('a', 'x'); z.comment = b'c' * 65513; z.close()",
     0, 1},
    {"comment of 65,514 bytes", "z = zipfile.ZipFile(out, 'w'); z.writestr('a', 'x'); z.comment = b'c' * 65514; z.close()",
     -2, 0},
    {"a byte after the END record",
     "z = zipfile.ZipFile(out, 'w'); z.writestr('a', 'x'); z.close(); open(out, 'ab').write(b'\\0')", -2, 0},
    {"empty archive behind other data",
     "open(out, 'wb').write(b'#!/bin/sh\\n'); zipfile.ZipFile(out, 'a').close()", 0, 0},
    {"nothing but an empty END record", "zipfile.ZipFile(out, 'w').close()", -2, 0},
    {"no ZIP data at all", "open(out, 'wb').write(b'x' * 70000)", -2, 0},
    {"shorter than an END record", "open(out, 'wb').write(b'PK\\5\\6')", -2, 0},
};

TEST(ZipIndex, OpensOnlyWithEndRecordEndingTheFile) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_TRUE(MakeZipWithPython(dir.Sub("out"), c.script));
    // Starting from 1, a value no case expects, shows that zipOpen sets the code on success as
    // well as on failure.
    int code = 1;
    ZipArchive* zip = zipOpen(dir.Sub("out").c_str(), &code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(zip != nullptr, c.code == 0);
    if (!zip) continue;
    EXPECT_EQ(zip->total, c.total);
    // The only case that opens with entries is the one with the 65,513-byte comment, so the length
    // can be a constant here. The empty archive skips this check.
    if (c.total) {
      ASSERT_NE(zip->comment, nullptr);
      EXPECT_EQ(strlen(zip->comment), 65513u);
    }
    zipClose(zip);
  }
  // Refused files must leave no record on the list, and each opened one must have been taken off
  // by its zipClose.
  EXPECT_EQ(zfiles, nullptr);
}

// A file that cannot be opened gives -4, so callers can tell it from one that was read and
// refused, which gives -2.
TEST(ZipIndex, MissingFileGivesOpenFailureCode) {
  int code = 1;
  EXPECT_EQ(zipOpen("/nonexistent/archive.zip", &code), nullptr);
  EXPECT_EQ(code, -4);
}

// 0xFFFF ends a hash chain, so 65,534 is the largest entry count.
TEST(ZipIndex, EntryCountLimit) {
  ScopedTempDir dir;
  // The script uses out only to find the directory and names each archive after its entry count.
  // Entry i is called str(i), so a name also tells the index it must have: index 65533 holds
  // "65533".
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("x"),
                                "for n in (65534, 65535):\n"
                                "  z = zipfile.ZipFile(os.path.join(os.path.dirname(out), str(n)), 'w')\n"
                                "  for i in range(n): z.writestr(str(i), b'')\n"
                                "  z.close()"));
  ZipArchive* zip = zipOpen(dir.Sub("65534").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->total, 65534);
  ZipEntryInfo* last = zipGetNextEntry(zip, 65533);
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->name, "65533");
  zipFreeEntry(zip, last);
  // Indexes run from 0 to total - 1. One past the end and a negative index both give null, and the
  // loop in Names stops on the first of these.
  EXPECT_EQ(zipGetNextEntry(zip, 65534), nullptr);
  EXPECT_EQ(zipGetNextEntry(zip, -1), nullptr);
  ZipEntryInfo* found = zipGetEntry(zip, "40000");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->name, "40000");
  zipFreeEntry(zip, found);
  zipClose(zip);

  int code = 0;
  // One entry over the limit refuses the archive as a whole instead of indexing the first 65,534.
  // The code is the general -2; IndexFailure supplies the text that tells this reason from others.
  EXPECT_EQ(zipOpen(dir.Sub("65535").c_str(), &code), nullptr);
  EXPECT_EQ(code, -2);
  EXPECT_EQ(IndexFailure(dir.Sub("65535")), "too many entries in ZIP file");
}

struct RefusedCase {
  const char* name;
  std::function<bool(const ScopedTempDir&)> make;  // makes bad.zip
  const char* failure;
};

TEST(ZipIndex, UnsupportedEntryRefusesWholeArchive) {
  // In both cases the archive also holds entries that would be accepted alone: 'a' and 'c' are
  // deflated around the bzip2 entry 'b', and "plain" comes before the encrypted "secret". One bad
  // central header is enough to refuse them all.
  const RefusedCase cases[] = {
      {"method 12 among deflated entries",
       [](const ScopedTempDir& d) {
         return MakeZipWithPython(d.Sub("bad.zip"),
                                  "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                                  "z.writestr('a', 'x' * 100)\n"
                                  "z.writestr('b', 'y' * 100, compress_type=zipfile.ZIP_BZIP2)\n"
                                  "z.writestr('c', 'z' * 100)\n"
                                  "z.close()");
       },
       "invalid CEN header (bad compression method)"},
      {"one encrypted entry",
       [](const ScopedTempDir& d) {
         WriteFile(d.Sub("plain"), "plain");
         WriteFile(d.Sub("secret"), "secret");
         return Sh(d.path(), "zip -q bad.zip plain && zip -q -P pass bad.zip secret") == 0;
       },
       "invalid CEN header (encrypted entry)"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_TRUE(c.make(dir));
    int code = 0;
    EXPECT_EQ(zipOpen(dir.Sub("bad.zip").c_str(), &code), nullptr);
    EXPECT_EQ(code, -2);
    EXPECT_EQ(IndexFailure(dir.Sub("bad.zip")), c.failure);
    EXPECT_EQ(zfiles, nullptr);
  }
}

// In the index a compressed size of 0 marks a stored entry, whose length is then found in size.
// For "stored bytes" the central header records 12, the cell and the entry carry csize 0, and size
// is 12. Code that needs the byte count of a stored entry must not take it from csize.
TEST(ZipIndex, StoredEntryCarriesCompressedSizeZero) {
  ScopedTempDir dir;
  MakeInfoZipArchive(dir);
  std::string bytes = ReadFile(dir.Sub("a.zip"));
  ZipLayout layout = LayOut(bytes);
  ASSERT_EQ(GetLittleEndian(bytes, layout.cen[1] + CENSIZ, 4), 12u);  // the central header holds the real size
  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->cells[1].csize, 0);
  EXPECT_NE(zip->cells[0].csize, 0);
  ZipEntryInfo* entry = zipGetEntry(zip, "dir/stored.bin");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->csize, 0);
  EXPECT_EQ(entry->size, 12);
  zipFreeEntry(zip, entry);
  zipClose(zip);
}

// The longest name and the longest component need not be the same entry's.
TEST(ZipIndex, NameLengthsCoverEveryEntry) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "z = zipfile.ZipFile(out, 'w')\n"
                                "z.writestr('a/bb/ccc/d.txt', b'x')\n"
                                "z.writestr('long_component_name/', b'')\n"
                                "z.writestr('e', b'y')\n"
                                "z.close()"));
  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  // The whole name counts its trailing slash but a component does not: "long_component_name/"
  // gives 20 and 19. The deeper path 'a/bb/ccc/d.txt' has only 14 characters, and its longest
  // component 5.
  ZipNameLengths lengths = zipNameLengths(zip);
  EXPECT_EQ(lengths.name, strlen("long_component_name/"));
  EXPECT_EQ(lengths.component, strlen("long_component_name"));
  zipClose(zip);
}

TEST(ZipIndex, HoldsPathAsANameOrADirectoryAbove) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "z = zipfile.ZipFile(out, 'w')\n"
                                "z.writestr('a/bb/c.txt', b'x')\n"
                                "z.writestr('mark', b'')\n"
                                "z.close()"));
  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  // A path is held if it equals a name or if a name continues it with a slash. "a" and "a/bb" are
  // held through 'a/bb/c.txt' though neither has an entry. "a/b" and "mar" stop in the middle of a
  // component, "marker" runs past a name, and "bb" does not begin at the top.
  const struct {
    const char* path;
    bool held;
  } cases[] = {{"mark", true}, {"a", true}, {"a/bb", true}, {"a/bb/c.txt", true},
               {"mar", false}, {"a/b", false}, {"marker", false}, {"bb", false}};
  for (const auto& c : cases) EXPECT_EQ(zipHoldsPath(zip, c.path), c.held) << c.path;
  zipClose(zip);
}

// The Unix mode sits in the upper 16 bits of the attributes. The Unix rows all fit (mode & 0755) |
// 0600: 0666 becomes 0644, 0222 leaves 0200 and becomes 0600, and 0500 becomes 0700. For the other
// hosts listed the upper bits are ignored and the result is 0700.
TEST(ZipIndex, RecordedFileModeIsMaskedForTheOwnersTree) {
  struct Case {
    unsigned madeBy;
    uint32_t attributes;
    uint16_t mode;
  };
  const Case cases[] = {
      {UNIX_HOST, 04755u << 16, 0755},             // setuid dropped
      {UNIX_HOST, 06777u << 16, 0755},             // setgid too, and writing by others
      {UNIX_HOST, 01777u << 16, 0755},             // sticky
      {UNIX_HOST, 0666u << 16, 0644},
      {UNIX_HOST, 0222u << 16, 0600},              // the owner always reads and writes
      {UNIX_HOST, 0u, 0600},
      {UNIX_HOST, 0500u << 16, 0700},
      {UNIX_HOST, (0100755u << 16) | 0x20, 0755},  // file type and DOS bits ignored
      {0, 0755u << 16, 0700},                      // MS-DOS records no Unix mode
      {10, 0644u << 16, 0700},                     // nor NTFS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.madeBy << " " << std::oct << c.attributes);
    EXPECT_EQ(RecordedFileMode(c.madeBy, c.attributes), c.mode);
  }
}

// Follows the mode from the central header into the cell and on into the entry. 'dos' carries the
// same permission bits as 'tool' but names host 0, so it gets 0700 instead of 0755.
TEST(ZipIndex, EntriesCarryTheModeTheirCentralHeaderRecords) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "z = zipfile.ZipFile(out, 'w')\n"
                                "for name, host, mode in (('tool', 3, 0o104755), ('data', 3, 0o100666),\n"
                                "                         ('dos', 0, 0o100755)):\n"
                                "    i = zipfile.ZipInfo(name); i.create_system = host\n"
                                "    i.external_attr = mode << 16\n"
                                "    z.writestr(i, b'x')\n"
                                "z.close()"));
  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  const std::pair<const char*, uint16_t> expected[] = {{"tool", 0755}, {"data", 0644}, {"dos", 0700}};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(zip->cells[i].mode, expected[i].second);
    ZipEntryInfo* entry = zipGetNextEntry(zip, i);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, expected[i].first);
    EXPECT_EQ(entry->mode, expected[i].second);
    zipFreeEntry(zip, entry);
  }
  zipClose(zip);
}

// Enumeration lists both copies of dup.txt, while a lookup by name gives the later one. Names
// match byte for byte: case counts, a directory is found only with its trailing slash, and a
// prefix such as "caf" finds nothing.
TEST(ZipIndex, LookupIsExactAndFindsLaterDuplicate) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "z = zipfile.ZipFile(out, 'w')\n"
                                "z.writestr('dup.txt', 'first')\n"
                                "z.writestr('package/jre/', '')\n"
                                "z.writestr('package/jre/bin/java', 'java')\n"
                                "z.writestr('dup.txt', 'second')\n"
                                "z.writestr('caf\\u00e9/\\u00fc', 'high bytes')\n"
                                "z.close()"));
  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(Names(zip), (std::vector<std::string>{"dup.txt", "package/jre/", "package/jre/bin/java", "dup.txt",
                                                  "caf\xC3\xA9/\xC3\xBC"}));
  struct Lookup {
    const char* name;
    const char* content;  // null: not found
  };
  const Lookup lookups[] = {
      {"dup.txt", "second"},       {"package/jre/", ""},       {"package/jre", nullptr},
      {"Package/jre/", nullptr},   {"package/jre/bin/java", "java"},
      {"caf\xC3\xA9/\xC3\xBC", "high bytes"}, {"caf", nullptr},
  };
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.name);
    // Both start at -1, a value no found entry gives, so an output left unset would fail below.
    // They are not examined when the lookup finds nothing.
    int32_t size = -1, nameLen = -1;
    ZipEntryInfo* entry = zipFindEntry(zip, l.name, &size, &nameLen);
    EXPECT_EQ(entry != nullptr, l.content != nullptr);
    if (!entry) continue;
    EXPECT_STREQ(entry->name, l.name);
    EXPECT_EQ(Content(zip, entry, dir), l.content);
    EXPECT_EQ(size, int32_t(strlen(l.content)));
    EXPECT_EQ(nameLen, int32_t(strlen(l.name)));
    zipFreeEntry(zip, entry);
  }
  zipClose(zip);
}

// Bytes above 0x7F count as negative: "é" is C3 A9, 31 * -61 - 87 = -1978.
TEST(ZipIndex, HashTakesBytesAsSigned) {
  EXPECT_EQ(zipHash("\xC3\xA9", 2), uint32_t(-1978));
  // With bytes below 0x80 the sign makes no difference: 31 * 97 + 98 = 3105.
  EXPECT_EQ(zipHash("ab", 2), uint32_t(31 * 'a' + 'b'));
}

// An open with the same path text returns the same record and raises refs, and each open needs its
// own zipClose. The record leaves zfiles and its descriptor is closed only when the last holder
// lets go.
TEST(ZipIndex, SecondOpenSharesRecord) {
  ScopedTempDir dir;
  MakeInfoZipArchive(dir);
  std::string path = dir.Sub("a.zip");
  ZipArchive* first = zipOpen(path.c_str(), nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(fcntl(first->fd, F_GETFD) & FD_CLOEXEC);  // children never inherit it
  ZipArchive* second = zipOpenGeneric(path.c_str(), nullptr, O_RDONLY, 1234);  // stamp 0 shares with any
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->refs, 2);
  zipClose(second);
  EXPECT_EQ(zfiles, first);
  EXPECT_EQ(Names(first).size(), 2u);

  // Stamp 7 still shares after the open with 1234, so sharing must not give the record the stamp
  // of a later caller.
  ZipArchive* stamped = zipOpenGeneric(path.c_str(), nullptr, O_RDONLY, 7);
  ZipArchive* other = zipOpen(dir.Sub("./a.zip").c_str(), nullptr);
  EXPECT_EQ(stamped, first);
  ASSERT_NE(other, nullptr);  // another path text is another record
  EXPECT_NE(other, first);
  zipClose(other);
  zipClose(stamped);

  // The descriptor number is saved first because the record must not be read after its last close.
  // fcntl then returns -1 because the number is no longer open.
  int fd = first->fd;
  zipClose(first);
  EXPECT_EQ(zfiles, nullptr);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// Two stamps that are both nonzero and differ keep separate records for the same path, while a
// repeated stamp shares. Opening with 5, 6 and 5 again therefore gives two records, the first held
// twice.
TEST(ZipIndex, DistinctStampsMakeDistinctRecords) {
  ScopedTempDir dir;
  MakeInfoZipArchive(dir);
  std::string path = dir.Sub("a.zip");
  ZipArchive* five = zipOpenGeneric(path.c_str(), nullptr, O_RDONLY, 5);
  ZipArchive* six = zipOpenGeneric(path.c_str(), nullptr, O_RDONLY, 6);
  ZipArchive* again = zipOpenGeneric(path.c_str(), nullptr, O_RDONLY, 5);
  ASSERT_NE(five, nullptr);
  EXPECT_NE(six, five);
  EXPECT_EQ(again, five);
  EXPECT_EQ(zfiles, six);  // newest first
  // The record for stamp 5 is held twice, so it takes two closes to go. It stands behind the newer
  // one on the list, so removing it must leave six as head with a null next.
  zipClose(again);
  zipClose(five);
  EXPECT_EQ(zfiles, six);
  EXPECT_EQ(six->next, nullptr);
  zipClose(six);
  EXPECT_EQ(zfiles, nullptr);
}

// zipFreeEntry does not discard an entry at once but parks it in the archive's cache. A lookup of
// the same name hands back that very pointer and empties the cache, so the entry belongs to the
// caller again until it is freed.
TEST(ZipIndex, LookupTakesBackParkedEntry) {
  ScopedTempDir dir;
  MakeInfoZipArchive(dir);
  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  ZipEntryInfo* entry = zipGetEntry(zip, "hello.txt");
  ASSERT_NE(entry, nullptr);
  zipFreeEntry(zip, entry);
  EXPECT_EQ(zip->cache, entry);
  EXPECT_EQ(zipGetEntry(zip, "hello.txt"), entry);
  EXPECT_EQ(zip->cache, nullptr);
  zipFreeEntry(zip, entry);
  ZipEntryInfo* next = zipGetNextEntry(zip, 1);  // enumeration ignores the park
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(zip->cache, entry);
  zipFreeEntry(zip, next);
  // The cache refers to the entry freed last, so parking the second one displaces the first. The
  // pointer in entry must not be used after this.
  EXPECT_EQ(zip->cache, next);
  zipClose(zip);
}

TEST(ZipIndex, KeepsMetaInfNamesCommentsAndCentralExtra) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "z = zipfile.ZipFile(out, 'w')\n"
                                "for name in ('META-INF/A', 'x/META-INF/e', 'meta-inf/b', 'METAINF/d', 'Meta-Inf/c'):\n"
                                "  z.writestr(name, name)\n"
                                "i = zipfile.ZipInfo('noted'); i.comment = b'a note'\n"
                                "i.extra = b'\\xfe\\xca\\x02\\x00ok'\n"
                                "z.writestr(i, 'x')\n"
                                "z.close()"));
  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  // Three names qualify, yet metacount is 4: it counts the slots in metanames, and a slot may be
  // null. Code that walks the array has to test each pointer, as the loop below does by writing
  // "-" for null.
  ASSERT_EQ(zip->metacount, 4);
  std::vector<std::string> meta;
  for (int i = 0; i < zip->metacount; i++) meta.push_back(zip->metanames[i] ? zip->metanames[i] : "-");
  // META-INF matches in any case but only at the start of a name and with its hyphen, so
  // 'x/META-INF/e' and 'METAINF/d' are left out.
  EXPECT_EQ(meta, (std::vector<std::string>{"META-INF/A", "meta-inf/b", "Meta-Inf/c", "-"}));

  ASSERT_NE(zip->comments, nullptr);
  EXPECT_EQ(zip->comments[0], nullptr);
  EXPECT_STREQ(zip->comments[5], "a note");
  ZipEntryInfo* noted = zipGetEntry(zip, "noted");
  ASSERT_NE(noted, nullptr);
  // The entry shares the archive's comment pointer instead of holding its own copy. Comments are
  // stored by entry index; 'noted' follows five others and has index 5.
  EXPECT_EQ(noted->comment, zip->comments[5]);
  ASSERT_NE(noted->extra, nullptr);
  // The extra field begins with its own length in two little-endian bytes. Here that is 6: two for
  // the id, two for the size and two for "ok", making 8 bytes with the prefix. The explicit length
  // is needed because the bytes include zeros.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(noted->extra), 8), std::string("\x06\x00\xfe\xca\x02\x00ok", 8));
  zipFreeEntry(zip, noted);
  ZipEntryInfo* plain = zipGetNextEntry(zip, 0);
  EXPECT_EQ(plain->comment, nullptr);
  EXPECT_EQ(plain->extra, nullptr);
  zipFreeEntry(zip, plain);
  zipClose(zip);
}

// A local header may claim a longer extra field than the central one: the
// entry takes what the file really holds there. (A longer local name is a
// different name, which the index refuses.)
TEST(ZipIndex, LocalExtraLongerThanCentralIsReadWhole) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "z = zipfile.ZipFile(out, 'w')\n"
                                "z.writestr('name', 'DATA')\n"
                                "z.writestr('second', 'x' * 100)\n"
                                "z.close()"));
  std::string bytes = ReadFile(dir.Sub("a.zip"));
  ZipLayout layout = LayOut(bytes);
  // 40 bytes of slack before the directory keep the moved data clear of it.
  bytes.insert(layout.cen[0], 40, '\0');
  // The layout was taken before the insertion, so the END record now lies 40 bytes further on. Its
  // directory offset must grow by the same 40, or LayOut and the index would look for the central
  // directory in the slack.
  size_t end = layout.end + 40;
  PutLittleEndian(&bytes, end + ENDOFF, 4, GetLittleEndian(bytes, end + ENDOFF, 4) + 40);
  layout = LayOut(bytes);
  // The second entry has no local extra field, so claiming 40 bytes turns the first 40 'x' of its
  // data into one. The data then starts 40 bytes later and its 100 bytes end in the slack.
  PutLittleEndian(&bytes, layout.loc[1] + LOCEXT, 2, 40);
  WriteFile(dir.Sub("a.zip"), bytes);

  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  ZipEntryInfo* second = zipGetNextEntry(zip, 1);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->extra, nullptr);
  EXPECT_EQ(second->extra[0], 40);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(second->extra) + 2, 40), std::string(40, 'x'));
  // The data position comes from the local header's own lengths: the fixed header, 6 bytes for
  // "second", then the 40 bytes of extra field.
  EXPECT_EQ(size_t(second->pos), layout.loc[1] + LOCHDR + 6 + 40);
  zipFreeEntry(zip, second);
  zipClose(zip);
}

// Makes out from entries (local name, local flags, central name, central
// flags), each holding "data", with nothing between the records.
constexpr char kHandMade[] =
    "import struct\n"
    "def make(entries):\n"
    "    out, cen, data = b'', b'', b'data'\n"
    "    for ln, lf, cn, cf in entries:\n"
    "        crc, off = zlib.crc32(data), len(out)\n"
    "        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, lf, 0, 0, 0, crc, 4, 4, len(ln), 0) + ln + data\n"
    "        cen += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, cf, 0, 0, 0, crc, 4, 4, len(cn),\n"
    "                           0, 0, 0, 0, 0, off) + cn\n"
    "    n = len(entries)\n"
    "    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, n, n, len(cen), len(out), 0)\n"
    "    open(out_path, 'wb').write(out + cen + end)\n"
    "out_path = out\n";

// The same bytes in both headers are the same name, whatever the flags;
// other bytes are compared as decoded by each header's own flag (bit 11:
// UTF-8, else CP437), so a tool that rewrote one copy in the other encoding
// made the same name; anything else that differs is refused.
TEST(ZipIndex, LocalAndCentralNamesMustAgree) {
  struct Case {
    const char* name;
    const char* entries;  // Python list for make()
    const char* failure;  // null: opens, and the entry takes the local name
    const char* local;
  };
  const char* differs = "invalid LOC header (name differs from CEN)";
  // The character é is C3 A9 in UTF-8 and 82 in CP437, so in the first two rows different bytes
  // decode to the same name, and the entry keeps the bytes of the local header. Byte 8A is è in
  // CP437, which makes a different name. Where the bytes are identical no decoding is needed, so
  // FF is accepted even under a UTF-8 flag.
  const Case cases[] = {
      {"local UTF-8, central CP437", "[(b'caf\\xc3\\xa9', 0x800, b'caf\\x82', 0)]", nullptr, "caf\xc3\xa9"},
      {"local CP437, central UTF-8", "[(b'caf\\x82', 0, b'caf\\xc3\\xa9', 0x800)]", nullptr, "caf\x82"},
      {"the same bytes, neither UTF-8", "[(b'caf\\xff', 0, b'caf\\xff', 0)]", nullptr, "caf\xff"},
      {"another name of the same length", "[(b'evil', 0, b'good', 0)]", differs, nullptr},
      {"a longer local name", "[(b'good/../x', 0, b'good', 0)]", differs, nullptr},
      {"the same bytes, only the local header claiming UTF-8", "[(b'caf\\xe9', 0x800, b'caf\\xe9', 0)]",
       nullptr, "caf\xe9"},
      {"the same bytes, only the central header claiming UTF-8", "[(b'caf\\xff', 0, b'caf\\xff', 0x800)]",
       nullptr, "caf\xff"},
      {"other bytes, decoding differently by the flags", "[(b'caf\\xc3\\xa9', 0x800, b'caf\\xc3\\xa8', 0)]",
       differs, nullptr},
      {"CP437 and UTF-8 of other characters", "[(b'caf\\xc3\\xa9', 0x800, b'caf\\x8a', 0)]", differs,
       nullptr},
      {"other bytes that are no UTF-8", "[(b'caf\\xff', 0x800, b'caf\\x98', 0)]", differs, nullptr},
      {"a NUL in both names", "[(b'a\\x00b', 0, b'a\\x00b', 0)]", "invalid CEN header (bad entry name)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    std::string path = dir.Sub("a.zip");
    ASSERT_TRUE(MakeZipWithPython(path, std::string(kHandMade) + "make(" + c.entries + ")"));
    ZipArchive* zip = zipOpen(path.c_str(), nullptr);
    // The failure text is compared as well, because a hand-made archive could be refused for some
    // other mistake in its records. The local field is null in these cases and is not read.
    if (c.failure) {
      EXPECT_EQ(zip, nullptr);
      EXPECT_EQ(IndexFailure(path), c.failure);
      if (zip) zipClose(zip);
      continue;
    }
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(Names(zip), std::vector<std::string>{c.local});
    zipClose(zip);
  }
}

// Regression: a UTF-8 name whose flag one writer left out of one header
// only was refused as a name differing from the central one. The archive
// is zipfile's, with bit 11 cleared in the local header of the first entry
// and in the central header of the second.
TEST(ZipIndex, SameBytesWithTheUtf8FlagInOneHeaderOpen) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                                "z.writestr('caf\\u00e9.txt', 'coffee')\n"
                                "z.writestr('\\u65e5\\u672c/\\u30d5\\u30a1\\u30a4\\u30eb', 'file')\n"
                                "z.close()"));
  std::string bytes = ReadFile(dir.Sub("a.zip"));
  ZipLayout layout = LayOut(bytes);
  // All four flags must be set to begin with. If zipfile had left one clear, clearing it below
  // would change nothing and the two headers might agree.
  for (size_t flags : {layout.loc[0] + LOCFLG, layout.loc[1] + LOCFLG, layout.cen[0] + CENFLG,
                       layout.cen[1] + CENFLG}) {
    ASSERT_EQ(GetLittleEndian(bytes, flags, 2) & UTF8NAME, uint64_t(UTF8NAME)) << "zipfile sets bit 11";
  }
  // Only bit 11 is cleared and the other flag bits are kept. The name bytes stay equal in both
  // headers, and each entry loses the flag on a different side.
  for (size_t flags : {layout.loc[0] + LOCFLG, layout.cen[1] + CENFLG})
    PutLittleEndian(&bytes, flags, 2, GetLittleEndian(bytes, flags, 2) & ~uint64_t(UTF8NAME));
  WriteFile(dir.Sub("a.zip"), bytes);

  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr) << IndexFailure(dir.Sub("a.zip"));
  const char* cafe = "caf\xC3\xA9.txt";
  const char* japanese = "\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB";
  EXPECT_EQ(Names(zip), (std::vector<std::string>{cafe, japanese}));
  // Lookup by the UTF-8 bytes must work whichever header lost the flag, and the data must still be
  // readable through the entry.
  for (auto [name, content] : {std::pair{cafe, "coffee"}, std::pair{japanese, "file"}}) {
    ZipEntryInfo* entry = zipGetEntry(zip, name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(Content(zip, entry, dir), content);
    zipFreeEntry(zip, entry);
  }
  zipClose(zip);
}

// Records the END count leaves out, and entries that share bytes, are
// refused when the archive is opened.
TEST(ZipIndex, DirectoryMustAccountForEveryByte) {
  // Shared start of each script. three() makes stored entries of 90 bytes each, named with three
  // letters so that one name can be written over another without moving anything.
  const char* layout =
      "import struct\n"
      "from zip_testing import Archive\n"
      "def three():\n"
      "    z = zipfile.ZipFile(out, 'w')\n"
      "    for n in ('one', 'two', 'six'): z.writestr(n, n * 30)\n"
      "    z.close()\n"
      "    return Archive(open(out, 'rb').read())\n"
      "def save(d): open(out, 'wb').write(d)\n";
  struct Case {
    const char* name;
    const char* edit;  // Python that writes bad.zip (as out) after layout
    const char* failure;
  };
  // The edits keep the rest of the archive consistent so that the intended check is reached. A
  // count of 65,537 keeps 1 in its low 16 bits, and the ZIP64 records are cut away. Size 91 on 90
  // stored bytes reaches one byte into the next header. The third central header is renamed 'two'
  // to agree with the local header it is pointed at. In the last case the END record's directory
  // size grows by the length of the copied bytes, which have become part of the directory.
  const Case cases[] = {
      {"END count one too low",
       "a = three()\n"
       "a.put(a.end + 8, '<HH', 2, 2)\n"
       "save(a.data)",
       "invalid END header (bad entry count)"},
      // zipfile writes ZIP64 records for the count; a tool that writes only
      // the low 16 bits leaves 1.
      {"16-bit count wrapped past 65,535",
       "z = zipfile.ZipFile(out, 'w')\n"
       "for i in range(65537): z.writestr(str(i), b'')\n"
       "z.close()\n"
       "d = bytearray(open(out, 'rb').read())\n"
       "tail = d[d.rfind(b'PK\\x05\\x06'):]\n"
       "struct.pack_into('<HH', tail, 8, 1, 1)\n"
       "save(d[:d.rfind(b'PK\\x06\\x06')] + tail)",
       "invalid END header (bad entry count)"},
      {"data running over the next local header",
       "a = three()\n"
       "a.put(a.cen[0] + 24, '<I', 91)\n"
       "save(a.data)",
       "invalid LOC header (overlapping entries)"},
      {"two central headers for one local header",
       "a = three()\n"
       "a.data[a.cen[2] + 46:a.cen[2] + 49] = b'two'\n"
       "a.put(a.cen[2] + 42, '<I', a.loc(1))\n"
       "save(a.data)",
       "invalid LOC header (overlapping entries)"},
      // The last entry's comment holds a copy of its local header and data,
      // and its central header points there.
      {"local header inside the central directory",
       "a = three()\n"
       "copy = a.data[a.loc(2):a.cen[0]]\n"
       "a.put(a.cen[2] + 32, '<H', len(copy))\n"
       "a.data[a.end:a.end] = copy\n"
       "a.put(a.cen[2] + 42, '<I', a.end)\n"
       "a.add(a.end + len(copy) + 12, '<I', len(copy))\n"
       "save(a.data)",
       "invalid LOC header (entry data overlaps CEN)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    std::string path = dir.Sub("bad.zip");
    ASSERT_TRUE(MakeZipWithPython(path, std::string(layout) + c.edit));
    int code = 0;
    EXPECT_EQ(zipOpen(path.c_str(), &code), nullptr);
    EXPECT_EQ(code, -2);
    EXPECT_EQ(IndexFailure(path), c.failure);
  }
}

// Jar writes the sizes of a streamed entry after its data, in a descriptor, so the local header
// cannot supply them and the central one must. The archive also begins with META-INF/ and its
// manifest, which fill the first two metanames slots in order.
TEST(ZipIndex, JarArchiveWithDataDescriptors) {
  ScopedTempDir dir;
  ASSERT_EQ(Sh(dir.path(), "mkdir -p src/pkg"), 0);
  WriteFile(dir.Sub("src/pkg/Main.class"), std::string(5000, 'j'));
  ASSERT_EQ(Sh(dir.path(), "jar cf app.jar -C src ."), 0);
  ZipArchive* zip = zipOpen(dir.Sub("app.jar").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  // At least two, because metacount counts slots and may exceed the number of names. It is
  // asserted so that the two reads below stay inside the array.
  ASSERT_GE(zip->metacount, 2);
  EXPECT_STREQ(zip->metanames[0], "META-INF/");
  EXPECT_STREQ(zip->metanames[1], "META-INF/MANIFEST.MF");
  ZipEntryInfo* entry = zipGetEntry(zip, "pkg/Main.class");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Content(zip, entry, dir), std::string(5000, 'j'));
  zipFreeEntry(zip, entry);
  zipClose(zip);
}

}  // namespace
