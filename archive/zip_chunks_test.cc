#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "archive/zip_format.h"
#include "archive/zip_internal.h"
#include "archive/zip_testing.h"

namespace {

// Large entries written by the installer tool, in chunks, beside a small
// one written whole: text that does not end on a chunk's end, text that
// does, and noise that deflate stores.
constexpr char kChunkedArchive[] = R"(
from setupkit.archive import write_file_entry
import io
rng = random.Random(5)
text = b''.join(b'%d lines of text\n' % rng.randint(0, 99999) for _ in range(400000))
z = zipfile.ZipFile(out, 'w')
for name, data in [('a/odd', text[:(5 << 20) + 12345]), ('a/exact', text[:4 << 20]),
                   ('b/noise', rng.randbytes((4 << 20) + (1 << 19))), ('small', b'small' * 100)]:
    info = zipfile.ZipInfo(name)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.file_size = len(data)
    write_file_entry(z, info, io.BytesIO(data))
z.close()
)";

class Chunked : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ResetUnzip();
    ASSERT_TRUE(MakeZipWithPython(dir_.Sub("a.zip"), kChunkedArchive));
    ASSERT_EQ(Sh(dir_.path(), "unzip -qq a.zip -d unzipped"), 0);
    good_ = ReadFile(dir_.Sub("a.zip"));
  }
  void TearDown() override { ResetUnzip(); }
  // The extraction of bytes, as a.zip, with the case's workers, into out.
  UnzipOutcome Extract(const std::string& bytes, const std::string& out) const {
    WriteFile(dir_.Sub("a.zip"), bytes);
    ZipArchive* zip = zipOpen(dir_.Sub("a.zip").c_str(), nullptr);
    if (!zip) return {UnzipEnd::kNotTried, 0, {}};
    UnzipOptions options;
    options.workers = GetParam();
    UnzipOutcome outcome = UnzipWith(zip, out.c_str(), nullptr, options);
    zipClose(zip);
    return outcome;
  }
  // The chunk count of each entry of bytes, as the launcher takes its table.
  std::vector<size_t> ChunkCounts(const std::string& bytes) const {
    WriteFile(dir_.Sub("a.zip"), bytes);
    std::vector<size_t> counts;
    ZipArchive* zip = zipOpen(dir_.Sub("a.zip").c_str(), nullptr);
    for (int i = 0; zip && i < zip->total; i++) {
      ZipEntryInfo* entry = zipGetNextEntry(zip, i);
      counts.push_back(entry ? zipEntryChunks(zip, i, entry).size() : 0);
      zipFreeEntry(zip, entry);
    }
    zipClose(zip);
    return counts;
  }
  ScopedTempDir dir_;
  std::string good_;
};
// With one worker the calling thread writes the chunks one after another;
// with four the workers share them.
INSTANTIATE_TEST_SUITE_P(Workers, Chunked, testing::Values(1, 4));

TEST_P(Chunked, ExtractAsUnzipDoes) {
  EXPECT_EQ(ChunkCounts(good_), (std::vector<size_t>{6, 4, 5, 0}));
  EXPECT_EQ(Extract(good_, dir_.Sub("out")).end, UnzipEnd::kExtracted);
  EXPECT_EQ(TreeContents(dir_.Sub("out")), TreeContents(dir_.Sub("unzipped")));
}

// Changes bytes of the archive, given the position of the first entry's
// chunk table (its extra block's ID) and of its data.
using Mess = std::function<void(std::string* bytes, size_t table, size_t data)>;

// The n-th record's field (0: offset, 4: size) at the table.
size_t Field(size_t table, int n, int field) { return table + 4 + size_t(n) * CHUNK_RECORD + size_t(field); }

void Add(std::string* bytes, size_t at, int64_t delta) {
  PutLittleEndian(bytes, at, 4, uint64_t(int64_t(GetLittleEndian(*bytes, at, 4)) + delta));
}

// A table that does not hold is not used: the entry inflates whole, as any
// other. A table that holds but does not meet the flushes writes the entry
// again whole; damaged data damages the entry.
TEST_P(Chunked, ChangedTablesAndDataEndAsStated) {
  struct Case {
    const char* name;
    Mess mess;
    bool tableUsed;
    UnzipEnd end;
  };
  const Case cases[] = {
      {"another block ID", [](std::string* b, size_t t, size_t) { (*b)[t] ^= 1; }, false, UnzipEnd::kExtracted},
      {"a block that does not fill the field",
       [](std::string* b, size_t t, size_t) { PutLittleEndian(b, t + 2, 2, GetLittleEndian(*b, t + 2, 2) - 1); },
       false, UnzipEnd::kExtracted},
      {"a first offset other than 0", [](std::string* b, size_t t, size_t) { Add(b, Field(t, 0, 0), 1); }, false,
       UnzipEnd::kExtracted},
      {"offsets that do not rise",
       [](std::string* b, size_t t, size_t) {
         PutLittleEndian(b, Field(t, 2, 0), 4, GetLittleEndian(*b, Field(t, 1, 0), 4));
       },
       false, UnzipEnd::kExtracted},
      {"an offset past the compressed data",
       [](std::string* b, size_t t, size_t) { Add(b, Field(t, 5, 0), 1 << 24); }, false, UnzipEnd::kExtracted},
      {"a chunk larger than a chunk may be",
       [](std::string* b, size_t t, size_t) {
         Add(b, Field(t, 0, 4), 1);
         Add(b, Field(t, 1, 4), -1);
       },
       false, UnzipEnd::kExtracted},
      {"an empty chunk", [](std::string* b, size_t t, size_t) { PutLittleEndian(b, Field(t, 5, 4), 4, 0); }, false,
       UnzipEnd::kExtracted},
      {"sizes that do not add up", [](std::string* b, size_t t, size_t) { Add(b, Field(t, 5, 4), -1); }, false,
       UnzipEnd::kExtracted},
      {"an offset off its flush", [](std::string* b, size_t t, size_t) { Add(b, Field(t, 2, 0), 1); }, true,
       UnzipEnd::kExtracted},
      {"sizes moved between chunks",
       [](std::string* b, size_t t, size_t) {
         Add(b, Field(t, 4, 4), -1);
         Add(b, Field(t, 5, 4), 1);
       },
       true, UnzipEnd::kExtracted},
      {"damaged data in a chunk",
       [](std::string* b, size_t t, size_t d) {
         size_t at = d + GetLittleEndian(*b, Field(t, 3, 0), 4) + 100;
         (*b)[at] = char((*b)[at] ^ 0x40);
       },
       true, UnzipEnd::kDamaged},
  };
  ZipLayout layout = LayOut(good_);
  size_t table = layout.cen[0] + CENHDR + GetLittleEndian(good_, layout.cen[0] + CENNAM, 2);
  ASSERT_EQ(GetLittleEndian(good_, table, 2), CHUNKS_ID);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good_;
    c.mess(&bytes, table, layout.data[0]);
    EXPECT_EQ(ChunkCounts(bytes)[0], c.tableUsed ? 6u : 0u);
    std::string out = dir_.Sub(std::string("out-") + c.name);
    EXPECT_EQ(Extract(bytes, out).end, c.end);
    if (c.end == UnzipEnd::kExtracted) {
      EXPECT_EQ(TreeContents(out), TreeContents(dir_.Sub("unzipped")));
    }
  }
}

}  // namespace
