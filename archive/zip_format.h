// The ZIP records as the reader sees them, a little-endian field reader, and
// the reader's internal steps shared by its source files (and its tests).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/zip.h"

// End-of-central-directory record: 22 bytes and the archive comment.
constexpr uint32_t ENDSIG = 0x06054b50;
constexpr int ENDHDR = 22;
constexpr int ENDTOT = 10;  // total number of entries
constexpr int ENDSIZ = 12;  // size of the central directory
constexpr int ENDOFF = 16;  // offset of the central directory from the archive's start
constexpr int ENDCOM = 20;  // comment length

// The END record begins within this many bytes of the end of the file.
constexpr int END_MAXLEN = 0xFFFF;

// Central directory header: 46 bytes, then name, extra field and comment.
constexpr uint32_t CENSIG = 0x02014b50;
constexpr int CENHDR = 46;
constexpr int CENFLG = 8;   // general-purpose flags; bit 0 marks encryption
constexpr int CENHOW = 10;  // compression method
constexpr int CENCRC = 16;
constexpr int CENSIZ = 20;  // compressed size
constexpr int CENLEN = 24;  // uncompressed size
constexpr int CENNAM = 28;
constexpr int CENEXT = 30;
constexpr int CENCOM = 32;
constexpr int CENOFF = 42;  // local header offset from the archive's start

// Local file header: 30 bytes, then name and extra field, then the data.
constexpr uint32_t LOCSIG = 0x04034b50;
constexpr int LOCHDR = 30;
constexpr int LOCFLG = 6;   // general-purpose flags
constexpr int LOCTIM = 10;  // time (low half) and date (high half)
constexpr int LOCNAM = 26;
constexpr int LOCEXT = 28;

// Bit 11 of the general-purpose flags: the name is UTF-8, else CP437.
constexpr int UTF8NAME = 0x800;

constexpr int STORED = 0;
constexpr int DEFLATED = 8;

// Cell indexes are 16 bits and 0xFFFF ends a chain.
constexpr uint16_t ZIP_ENDCHAIN = 0xFFFF;
constexpr int32_t ZIP_MAXENTRIES = 0xFFFE;

// Fields of a record already known to lie wholly in memory, assembled byte by
// byte so that the host's byte order does not matter.
struct LeBytes {
  const uint8_t* p;
  uint16_t U16(size_t off) const { return uint16_t(p[off] | p[off + 1] << 8); }
  uint32_t U32(size_t off) const { return uint32_t(U16(off)) | uint32_t(U16(off + 2)) << 16; }
};

// Hash of a name of len bytes: h = 31 * h + byte, bytes taken as signed.
uint32_t zipHash(const char* name, size_t len);

// Position of the END record (its 22 bytes go to endbuf), 0 when none, -1 on
// failure; stores the archive comment in zip.
int64_t findEND(ZipArchive* zip, uint8_t* endbuf);
// Builds the index: the central directory's position, 0 without END, -1.
int64_t readCEN(ZipArchive* zip);
// Holds the index against the local headers: no NUL in a name, every
// readable local name the same as its central one, no entry's header or
// data inside another's or inside the directory (cen, at file position
// cenpos). Null when sound, else the refusal text.
const char* verifyIndex(ZipArchive* zip, const uint8_t* cen, int64_t cenpos);
// A new entry from the index-th cell and its local header, or null.
ZipEntryInfo* readLOC(ZipArchive* zip, int32_t index);
// Releases the record and all it owns; the descriptor is closed by callers.
void freeZip(ZipArchive* zip);
// Releases an entry (its comment belongs to the archive).
void freeEntry(ZipEntryInfo* entry);

// Reads up to n bytes from the descriptor's position: the count read (short
// only at the end of the file), or -1.
int64_t readFully(int fd, void* buf, size_t n);
// The same after seeking to pos; -1 when the seek fails.
int64_t readAt(int fd, int64_t pos, void* buf, size_t n);

// Where an entry's data lies and what it must come to: all that writing it
// needs, so that any thread can, since it is read with pread and no record
// of the archive is touched.
struct EntryData {
  int fd;         // the archive's descriptor
  int32_t pos;    // file position of the first data byte
  int32_t size;   // uncompressed size
  int32_t csize;  // compressed size; 0 for stored entries
  uint32_t crc;   // CRC-32
};
EntryData DataOf(const ZipArchive* zip, const ZipEntryInfo* entry);

// Writes the entry's content to fd, checking its size and CRC-32: 1 or 0.
// Gives up with 0 at the next block once *stop is set (stop may be null).
int WriteEntryData(const EntryData& data, int fd, const std::atomic<bool>* stop);

// Releases a block from MemAlloc or malloc when its owner goes.
struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};
