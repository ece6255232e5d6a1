// The extraction benchmark's two measured programs in one:
//   zip_bench extract ARCHIVE DIR  extracts ARCHIVE into DIR with UnzipFiles
//   zip_bench inflate ARCHIVE      inflates every entry from memory with zlib
//                                  and crc32 alone, writing nothing, and
//                                  prints the seconds that took
// bench.py runs them beside unzip and bsdtar and reports the figures.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/zip.h"
#include "archive/zip_internal.h"

namespace {

struct Span {
  int32_t pos, csize, size;
  uint32_t crc;
};

int Extract(const char* archive, const char* dir) {
  ZipArchive* zip = zipOpen(archive, nullptr);
  if (!zip) return 1;
  int ok = UnzipFiles(zip, dir, nullptr);
  zipClose(zip);
  return ok ? 0 : 1;
}

// Inflates one entry held in memory; false when its data or CRC-32 is wrong.
bool InflateInMemory(const uint8_t* data, const Span& s, uint8_t* out, size_t outlen) {
  if (s.csize == 0) return crc32(0L, data, uInt(s.size)) == s.crc;
  z_stream strm;
  memset(&strm, 0, sizeof strm);
  if (inflateInit2(&strm, -MAX_WBITS) != Z_OK) return false;
  strm.next_in = const_cast<uint8_t*>(data);
  strm.avail_in = uInt(s.csize);
  uLong crc = crc32(0L, Z_NULL, 0);
  int rc;
  do {
    strm.next_out = out;
    strm.avail_out = uInt(outlen);
    rc = inflate(&strm, Z_NO_FLUSH);
    crc = crc32(crc, out, uInt(outlen - strm.avail_out));
  } while (rc == Z_OK);
  inflateEnd(&strm);
  return rc == Z_STREAM_END && crc == s.crc;
}

int InflateCeiling(const char* archive) {
  ZipArchive* zip = zipOpen(archive, nullptr);
  if (!zip) return 1;
  std::vector<Span> spans;
  for (int i = 0; ZipEntryInfo* e = zipGetNextEntry(zip, i); i++) {
    spans.push_back({e->pos, e->csize, e->size, e->crc});
    zipFreeEntry(zip, e);
  }
  zipClose(zip);
  int fd = open(archive, O_RDONLY);
  struct stat st;
  if (fd == -1 || fstat(fd, &st) != 0) return 1;
  void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return 1;
  static uint8_t out[1 << 18];  // a large block keeps zlib's copies into its window small
  auto start = std::chrono::steady_clock::now();
  for (const Span& s : spans) {
    if (!InflateInMemory(static_cast<uint8_t*>(map) + s.pos, s, out, sizeof out)) return 1;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  printf("%.4f\n", took.count());
  munmap(map, size_t(st.st_size));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "extract") == 0) return Extract(argv[2], argv[3]);
  if (argc == 3 && strcmp(argv[1], "inflate") == 0) return InflateCeiling(argv[2]);
  fprintf(stderr, "usage: zip_bench extract ARCHIVE DIR | zip_bench inflate ARCHIVE\n");
  return 2;
}
