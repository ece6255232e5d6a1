// Reads just enough of an ELF file (either class, either byte order) to find
// where its image ends.
#include "host/elf_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kClass = 4;   // e_ident: 1 for 32-bit, 2 for 64-bit
constexpr int kData = 5;    // e_ident: 1 little-endian, 2 big-endian
constexpr uint32_t kNoBits = 8;  // SHT_NOBITS: a section without file bytes

// Where the fields of a header sit in each class.
struct Layout {
  int headerSize;
  int phoff, shoff, phentsize, phnum, shentsize, shnum;  // in the ELF header
  int pOffset, pFilesz, word;                             // in a program header; word width
  int shType, shOffset, shSize;                           // in a section header
};
constexpr Layout k32 = {52, 28, 32, 42, 44, 46, 48, 4, 16, 4, 4, 16, 20};
constexpr Layout k64 = {64, 32, 40, 54, 56, 58, 60, 8, 32, 8, 4, 24, 32};

// Fields of bytes in the file's own byte order; reads past the end give 0,
// so a truncated table adds nothing.
struct Fields {
  const std::vector<uint8_t>& bytes;
  bool big;
  uint64_t Get(size_t off, int width) const {
    if (off + size_t(width) > bytes.size()) return 0;
    uint64_t v = 0;
    for (int i = 0; i < width; i++) {
      uint8_t b = bytes[off + size_t(big ? i : width - 1 - i)];
      v = v << 8 | b;
    }
    return v;
  }
};

// a + b, or the greatest value when that overflows.
uint64_t SumOrMax(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// A table of headers: where it is, and where each entry keeps the offset
// and size of what it places in the file.
struct Table {
  uint64_t off, count, entsize;
  int offField, sizeField;
  int typeField;  // -1: no type; else entries of type kNoBits hold no bytes
};

// The furthest end of the table and of what its entries place in the file;
// a table reaching past the file's size ends the image there too.
uint64_t TableEnd(int fd, bool big, int width, uint64_t fileSize, const Table& t) {
  if (t.count == 0 || t.entsize == 0) return 0;
  uint64_t end = SumOrMax(t.off, t.count * t.entsize);  // count and size are 16-bit
  if (t.off > fileSize || end > fileSize) return end;
  std::vector<uint8_t> bytes(size_t(end - t.off));
  if (pread(fd, bytes.data(), bytes.size(), off_t(t.off)) != ssize_t(bytes.size())) return end;
  Fields f{bytes, big};
  for (uint64_t i = 0; i < t.count; i++) {
    size_t at = size_t(i * t.entsize);
    if (t.typeField >= 0 && f.Get(at + size_t(t.typeField), 4) == kNoBits) continue;
    uint64_t off = f.Get(at + size_t(t.offField), width), size = f.Get(at + size_t(t.sizeField), width);
    end = std::max(end, SumOrMax(off, size));
  }
  return end;
}

// The image end for the ELF header bytes of a file of fileSize bytes.
uint64_t ImageEnd(int fd, const std::vector<uint8_t>& header, uint64_t fileSize) {
  const Layout& l = header[kClass] == 1 ? k32 : k64;
  bool big = header[kData] == 2;
  Fields f{header, big};
  int w = l.word;
  Table segments{f.Get(size_t(l.phoff), w), f.Get(size_t(l.phnum), 2), f.Get(size_t(l.phentsize), 2),
                 l.pOffset, l.pFilesz, -1};
  Table sections{f.Get(size_t(l.shoff), w), f.Get(size_t(l.shnum), 2), f.Get(size_t(l.shentsize), 2),
                 l.shOffset, l.shSize, l.shType};
  uint64_t end = uint64_t(l.headerSize);
  end = std::max(end, TableEnd(fd, big, w, fileSize, segments));
  return std::max(end, TableEnd(fd, big, w, fileSize, sections));
}

bool IsElfHeader(const std::vector<uint8_t>& h) {
  return h.size() == 64 && memcmp(h.data(), "\177ELF", 4) == 0 && (h[kClass] == 1 || h[kClass] == 2) &&
         (h[kData] == 1 || h[kData] == 2);
}

}  // namespace

int64_t ElfImageEnd(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  std::vector<uint8_t> header(64);
  int64_t result = -1;
  if (fstat(fd, &st) == 0 && pread(fd, header.data(), header.size(), 0) == 64 && IsElfHeader(header)) {
    uint64_t end = ImageEnd(fd, header, uint64_t(st.st_size));
    result = end > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(end);
  }
  close(fd);
  return result;
}

int HasBytesBehindImage(const char* path) {
  struct stat st;
  int64_t end = ElfImageEnd(path);
  return end >= 0 && stat(path, &st) == 0 && st.st_size > end ? 1 : 0;
}
