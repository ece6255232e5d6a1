#include "base/utf8.h"

namespace {

// How many continuation bytes follow the lead byte b of a UTF-8 sequence;
// -1 for a byte that never leads one.
int ContinuationBytes(uint8_t b) {
  if (b < 0x80) return 0;
  if (b >= 0xC2 && b <= 0xDF) return 1;
  if (b >= 0xE0 && b <= 0xEF) return 2;
  if (b >= 0xF0 && b <= 0xF4) return 3;
  return -1;
}

}  // namespace

bool DecodeUtf8(const uint8_t* bytes, size_t len, std::u32string* out) {
  for (size_t i = 0; i < len;) {
    uint8_t b = bytes[i];
    int more = ContinuationBytes(b);
    if (more < 0 || len - i <= size_t(more)) return false;
    char32_t c = more == 0 ? b : b & (0x3F >> more);
    for (int k = 1; k <= more; k++) {
      uint8_t t = bytes[i + size_t(k)];
      if ((t & 0xC0) != 0x80) return false;
      c = c << 6 | (t & 0x3F);
    }
    static const char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out->push_back(c);
    i += size_t(more) + 1;
  }
  return true;
}
