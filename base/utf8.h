// Strict UTF-8 decoding, for names and texts that come from outside.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Appends the code points of bytes[0..len) to *out; false when the bytes are
// not UTF-8 (an overlong form, a surrogate, a value past U+10FFFF or a
// broken sequence), *out then holding the code points before the fault.
bool DecodeUtf8(const uint8_t* bytes, size_t len, std::u32string* out);
