// The reader's own steps, shared by its source files, their tests, the
// benchmark and the fuzz target; not for callers outside the archive reader.
//
// The steps named zip..., here and in zip.h, and UnzipFiles keep their
// results as they are (a record or null, 1 or 0, a count or -1). The
// reader's own steps that say how they ended return a named verdict, an
// enum class whose values name the ways (as verifyIndex's local-header
// verdict does); questions ("whether ...") answer with bool.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "archive/zip.h"

// Releases a block from MemAlloc or malloc when its owner goes.
struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};

// Fields of a record already known to lie wholly in memory, assembled byte by
// byte so that the host's byte order does not matter.
struct LeBytes {
  const uint8_t* p;
  uint16_t U16(size_t off) const { return uint16_t(p[off] | p[off + 1] << 8); }
  uint32_t U32(size_t off) const { return uint32_t(U16(off)) | uint32_t(U16(off + 2)) << 16; }
};

// The permission bits of an extracted file whose entry was made on the host
// madeBy names ("version made by" >> 8) with the external attributes given:
// for a Unix host the mode they record, without setuid, setgid and sticky
// bits and without writing by group or others, and always readable and
// writable by its owner; for any other host, which records no Unix modes,
// 0700.
uint16_t RecordedFileMode(unsigned madeBy, uint32_t attributes);

// zipOpen with the open flags given and a stamp: an open record is shared
// only when its own stamp is the same or 0.
ZipArchive* zipOpenGeneric(const char* path, int* code, int mode, int64_t lastModified);

// The n-th entry in central-directory order, or null.
ZipEntryInfo* zipGetNextEntry(ZipArchive* zip, int n);
// zipGetEntry, also giving the entry's size and name length to the places
// that are not null.
ZipEntryInfo* zipFindEntry(ZipArchive* zip, const char* name, int32_t* sizeP, int32_t* nameLenP);
// Whether the n-th entry's name, as the central directory holds it, does not
// begin with prefix, an ASCII text; its local name, the same bytes or the
// same characters in the other encoding, then does not either. False when
// the directory cannot be read again or the prefix is not ASCII: the local
// header must tell.
bool zipNameLacksPrefix(ZipArchive* zip, int n, const char* prefix);

// Reads up to len stored bytes at pos: a count, 0, or -1.
int32_t zipRead(ZipArchive* zip, ZipEntryInfo* entry, int32_t pos, void* buf, int32_t len);
// Inflates a deflated entry into fd: 1 or 0, *msg naming the failure.
int inflateFully(ZipArchive* zip, ZipEntryInfo* entry, int fd, const char** msg);
// Writes the entry's content into path (mode 0700): 1 or 0.
int zipReadEntry(ZipArchive* zip, ZipEntryInfo* entry, const char* path);

// Forgets what earlier extractions wrote: the state of a process that has
// extracted nothing.
void ResetUnzip();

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
// cenpos). Null when sound, else the refusal text, which becomes the
// record's last-error text. Sets zip->readable to the index of the first
// entry whose local header cannot be read (total when none): of a sound
// archive, readLOC reads every entry before that one and fails on it.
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
// The n bytes at file position pos of fd, from the window when it holds
// them, else read into it with the bytes that follow, up to its read-ahead;
// null when the file does not hold them all or pos is negative. Valid until
// the next call on the same window.
const uint8_t* windowAt(ZipWindow* window, int fd, int64_t pos, size_t n);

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

// How the writing of one entry's data ended.
enum class Written {
  kWhole,         // every byte, with the recorded size and CRC-32
  kBadData,       // the archive could not be read, or its data is not as recorded
  kOutputFailed,  // the output refused a write
  kStopped,       // a stop came
};

// Writes the entry's content to fd, checking its size and CRC-32. Gives up
// at the next block once *stop is set (stop may be null); a large deflated
// entry is one block, inflated at once into the file mapped in memory when
// fd is open for reading too. A failed entry leaves in the file what
// streaming it leaves. *error receives the errno of the refused write after
// kOutputFailed, else 0.
Written WriteEntryData(const EntryData& data, int fd, const std::atomic<bool>* stop, int* error);

// One chunk of an entry written in chunks (CHUNKS_ID in zip_format.h).
struct ZipChunk {
  int32_t cpos;  // compressed offset from the entry's first data byte
  int32_t clen;  // compressed length
  int64_t upos;  // offset in the entry's content
  int32_t size;  // uncompressed size
};
// The chunks of entry index of zip, whose record entry is, as the table in
// its central extra field gives them: none when there is no table, or when
// the table is not sound for the entry (two of them; offsets that do not
// rise from 0 within the compressed size; a chunk empty, larger than
// CHUNK_SIZE, or taking more compressed bytes than deflate ever makes of
// it; sizes that do not add up to the entry's; fewer than two chunks, or
// more than its size calls for). Such an entry is written whole, as any
// other.
std::vector<ZipChunk> zipEntryChunks(const ZipArchive* zip, int index, const ZipEntryInfo* entry);

struct libdeflate_decompressor;
// What one thread needs to inflate chunks: the compressed bytes of a
// chunk, its content and an inflater.
struct ChunkBuffers {
  struct Release {
    void operator()(libdeflate_decompressor* inflater) const;
  };
  std::unique_ptr<uint8_t, FreeDeleter> in, out;
  std::unique_ptr<libdeflate_decompressor, Release> inflater;
};
// Allocates what they lack; false when memory is short.
bool TakeChunkBuffers(ChunkBuffers* buffers);
// Inflates chunk of the entry data (last: its last chunk) and writes it at
// its offset in fd, *crc receiving its CRC-32: kWhole, kBadData when its
// bytes cannot be read or do not inflate to exactly its size (the table
// may be wrong as well as the data), or kOutputFailed with *error the
// errno of the refused write.
Written WriteChunk(const EntryData& data, const ZipChunk& chunk, bool last, int fd, ChunkBuffers* buffers,
                   uint32_t* crc, int* error);
// Whether the chunks' CRC-32s, in their order, make the entry's.
bool ChunksMakeEntry(const EntryData& data, const std::vector<ZipChunk>& chunks, const std::vector<uint32_t>& crcs);

// Opens an entry's output file for reading and writing, so that a large
// entry can be inflated into it mapped in memory; write-only where the file
// grants its owner no reading. flags add to the access mode (O_CREAT makes
// the file with mode 0700); path is taken relative to the directory open on
// dir (AT_FDCWD: the current one). A descriptor, or -1.
int OpenOutput(int dir, const char* path, int flags);

