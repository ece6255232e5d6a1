// The profile area: the default one the build places in the launcher, and
// the reading of an area whose bytes the installer tool may have rewritten.
#include "profile/profile_area.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "profile/profile_table.h"

namespace {

constexpr char kMagic[8] = {'S', 'E', 'T', 'U', 'P', 'P', 'R', 'F'};
constexpr uint32_t kLayoutVersion = 1;
constexpr size_t kHeaderSize = 20;  // magic, layout version, record bytes, checksum

// The default profile, the classic installer, as the table of settings
// gives it. The installer tool rewrites the values and keeps the order.
constexpr char kDefaultRecords[] = SETUP_PROFILE_DEFAULT_RECORDS;

// The CRC-32 of bytes[0..size), as zlib's crc32 computes it; written so that
// it also runs at compile time, for the default area.
constexpr uint32_t Checksum(const unsigned char* bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; i++) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

struct Area {
  unsigned char bytes[kProfileAreaSize];
};

constexpr void PutLittle32(unsigned char* bytes, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Writes the default area into bytes, kProfileAreaSize zero bytes: at
// compile time for the launcher's own area, at run time for a copy.
constexpr void PlaceDefaultArea(unsigned char* bytes) {
  for (size_t i = 0; i < sizeof kMagic; i++) bytes[i] = static_cast<unsigned char>(kMagic[i]);
  constexpr size_t length = sizeof kDefaultRecords - 1;
  static_assert(kHeaderSize + length <= kProfileAreaSize, "the default profile fits its area");
  for (size_t i = 0; i < length; i++)
    bytes[kHeaderSize + i] = static_cast<unsigned char>(kDefaultRecords[i]);
  PutLittle32(bytes + 8, kLayoutVersion);
  PutLittle32(bytes + 12, uint32_t(length));
  PutLittle32(bytes + 16, Checksum(bytes + kHeaderSize, length));
}

constexpr Area DefaultArea() {
  Area area{};
  PlaceDefaultArea(area.bytes);
  return area;
}

// Volatile: the installer tool changes these bytes in the file after the
// build, so no read of them may be folded into what the compiler knows of the
// initial value. Used: nothing else must drop the section.
__attribute__((section(SETUP_PROFILE_SECTION), used)) const volatile Area ownArea = DefaultArea();

uint32_t GetLittle32(const unsigned char* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

bool IsKeyChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Unescapes the value text[0..size) into out (room for size + 1 bytes);
// false for a NUL or an unknown escape.
bool Unescape(const unsigned char* text, size_t size, char* out) {
  for (size_t i = 0; i < size; i++) {
    unsigned char c = text[i];
    if (c == '\0') return false;
    if (c == '\\') {
      if (++i == size) return false;
      if (text[i] == 'n') c = '\n';
      else if (text[i] == '\\') c = '\\';
      else return false;
    }
    *out++ = char(c);
  }
  *out = '\0';
  return true;
}

// Splits one record, line[0..size) without its newline, into key and value
// in buffer (room for size + 2 bytes) and hands them to read.
bool ReadRecord(const unsigned char* line, size_t size, char* buffer, ProfileRecordReader read,
                void* context) {
  size_t keyLength = 0;
  while (keyLength < size && IsKeyChar(line[keyLength])) keyLength++;
  if (keyLength == 0 || keyLength == size || line[keyLength] != '=') return false;
  memcpy(buffer, line, keyLength);
  buffer[keyLength] = '\0';
  char* value = buffer + keyLength + 1;
  if (!Unescape(line + keyLength + 1, size - keyLength - 1, value)) return false;
  return read(context, buffer, value) != 0;
}

// Hands each record of records[0..size) to read, in order.
bool ReadRecords(const unsigned char* records, size_t size, ProfileRecordReader read, void* context) {
  char* buffer = static_cast<char*>(MemAlloc(size + 2));
  bool sound = true;
  size_t at = 0;
  while (sound && at < size) {
    const void* newline = memchr(records + at, '\n', size - at);
    if (!newline) {
      sound = false;  // the last record lacks its newline
      break;
    }
    size_t length = size_t(static_cast<const unsigned char*>(newline) - (records + at));
    sound = ReadRecord(records + at, length, buffer, read, context);
    at += length + 1;
  }
  free(buffer);
  return sound;
}

}  // namespace

int ReadProfileArea(const unsigned char* bytes, size_t size, ProfileRecordReader read, void* context) {
  if (size < kHeaderSize || memcmp(bytes, kMagic, sizeof kMagic) != 0) return 0;
  if (GetLittle32(bytes + 8) != kLayoutVersion) return 0;
  uint32_t length = GetLittle32(bytes + 12);
  if (length > size - kHeaderSize) return 0;
  const unsigned char* records = bytes + kHeaderSize;
  if (Checksum(records, length) != GetLittle32(bytes + 16)) return 0;
  for (size_t i = kHeaderSize + length; i < size; i++)
    if (bytes[i] != 0) return 0;
  return ReadRecords(records, length, read, context) ? 1 : 0;
}

unsigned char* CopyOwnProfileArea() {
  unsigned char* copy = static_cast<unsigned char*>(MemAlloc(kProfileAreaSize));
  for (size_t i = 0; i < kProfileAreaSize; i++) copy[i] = ownArea.bytes[i];
  return copy;
}

unsigned char* CopyDefaultProfileArea() {
  unsigned char* copy = static_cast<unsigned char*>(MemAlloc(kProfileAreaSize));
  memset(copy, 0, kProfileAreaSize);
  PlaceDefaultArea(copy);
  return copy;
}
