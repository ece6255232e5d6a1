// SHA-256 (FIPS 180-4), for the payload's digest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A digest being computed: feed it with Sha256Update, read it once with
// Sha256Hex.
struct Sha256 {
  uint32_t state[8];
  uint64_t length;        // bytes fed so far
  uint8_t block[64];      // the bytes of the block not yet complete
};

// A digest of no bytes yet.
Sha256 Sha256Start();

// Feeds bytes[0..size).
void Sha256Update(Sha256* sha, const void* bytes, size_t size);

// The digest of everything fed, as 64 lowercase hex digits; sha is spent.
std::string Sha256Hex(Sha256* sha);
