// Reader of the ZIP archive appended to the launcher, as the launcher uses
// it: the index, the sizes and names it holds, and extraction of a tree.
// The reader's other steps are in zip_internal.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One slot of the index, made from one central header.
struct ZipIndexCell {
  int32_t locpos;   // file position of the local header
  uint32_t hash;    // hash of the central name
  uint16_t nelen;   // central name length + central extra length
  uint16_t next;    // next cell of the same hash slot; 0xFFFF ends the chain
  int32_t size;     // uncompressed size
  int32_t csize;    // compressed size; 0 for stored entries
  uint32_t crc;     // CRC-32
  uint16_t elen;    // central extra length
  uint16_t mode;    // RecordedFileMode of the central header
  int32_t cenpos;   // file position of the central header
};

// One entry as handed to callers.
struct ZipEntryInfo {
  char* name;       // the local header's name
  uint32_t time;    // the local header's time and date word
  int32_t size;     // uncompressed size
  int32_t csize;    // compressed size; 0 for stored entries
  uint32_t crc;     // CRC-32
  char* comment;    // borrowed from the archive, or null
  uint8_t* extra;   // 2 length bytes (little-endian) and the extra field, or null
  int32_t pos;      // file position of the first data byte
  uint16_t mode;    // copied from the cell
};

// Bytes of the archive file read ahead, for the reader alone: headers that
// lie close together are then taken from one read instead of a seek and a
// read or two each.
struct ZipWindow {
  uint8_t* bytes;  // room bytes, or null before the first read
  size_t room;
  int64_t start;   // file position of bytes[0]
  size_t len;      // bytes the latest read gave
};

// One open archive, shared by path.
struct ZipArchive {
  char* path;
  int32_t refs;            // opens not yet matched by zipClose
  int fd;
  char* comment;           // archive comment, or null
  const char* msg;         // last-error text (static), or null
  ZipIndexCell* cells;
  int32_t total;           // entry count
  uint16_t* table;         // hash heads; 0xFFFF marks an empty slot
  int32_t tablelen;
  ZipArchive* next;        // link in zfiles
  ZipEntryInfo* cache;     // the parked entry
  char** metanames;        // names beginning with "META-INF/", with empty slots
  int32_t metacount;       // slots of metanames
  char** comments;         // entry comments, one slot per entry, or null
  int64_t lastModified;    // stamp given at open; 0 shares with any stamp
  int32_t readable;        // index of the first entry whose local header cannot be read, or total
  ZipWindow local;         // read-ahead over the local headers
  ZipWindow central;       // read-ahead over the central directory
};

extern ZipArchive* zfiles;  // open archives, newest first

// Opens path (sharing an open record); code receives 0, -2 or -4.
ZipArchive* zipOpen(const char* path, int* code);
void zipClose(ZipArchive* zip);

// The entry of exactly that name, or null.
ZipEntryInfo* zipGetEntry(ZipArchive* zip, const char* name);
// What a tree extracted from the archive asks of path limits: the longest
// entry name and the longest "/"-separated component of any name, in bytes,
// over the entries that zipGetNextEntry gives.
struct ZipNameLengths {
  size_t name;
  size_t component;
};
ZipNameLengths zipNameLengths(ZipArchive* zip);

// Whether an entry that zipGetNextEntry gives is named path or lies under
// it (its name begins with path and "/").
bool zipHoldsPath(ZipArchive* zip, const char* path);

// The sum of the uncompressed sizes of the entries that zipGetNextEntry
// gives counting up from 0, until the first it cannot give: taken from the
// index alone, since opening the archive has read every local header once.
int64_t zipSizeOfEntries(const ZipArchive* zip);
// The payload's digest in *digest: SHA-256, in hex, over each entry but the
// one named leftOut, in central-directory order, as its name and a NUL, then
// its CRC-32 and its size as 4 bytes little-endian each (the installer tool
// computes the same). False when an entry cannot be read.
bool zipPayloadDigest(ZipArchive* zip, const char* leftOut, std::string* digest);
// Every entry's name, in central-directory order; false when an entry
// cannot be had.
bool zipEntryNames(ZipArchive* zip, std::vector<std::string>* names);
// Reads every entry's data through the reader, holding its size and CRC-32
// against what the archive records: true when all agree; else false, with
// *fault the name of the first entry that does not ("" when an entry cannot
// be had at all).
bool zipCheckEntries(ZipArchive* zip, std::string* fault);
// Hands an entry back: it becomes the parked entry.
void zipFreeEntry(ZipArchive* zip, ZipEntryInfo* entry);

// What an extraction may do. The default is what UnzipFiles does.
struct UnzipOptions {
  // The files made take the permission bits their entries record
  // (RecordedFileMode), whatever the umask; false: 0700, as the umask leaves
  // it. Directories are 0700 either way.
  bool recordedModes = false;
  // Threads that write entries' data: 0 chooses from the cores the process
  // may use, at most a handful; 1 writes on the calling thread. No thread
  // outlives the call, but for the rest ahead.
  int workers = 0;
  // With workers, a call for a prefix goes on to extract the rest of the
  // archive into the same directory, ahead of the call that asks for the
  // whole (see UnzipWith): one pass, whose rest is walked on a thread of its
  // own while the prefix's data is written, and written once it is, while
  // the caller goes on. Until then the caller leaves that archive record
  // and that tree alone.
  bool restAhead = false;
};

// How an extraction ended.
enum class UnzipEnd {
  kExtracted,    // every entry selected is in the tree
  kNotTried,     // the archive or the directory was null
  kDamaged,      // the archive: a header, a name or an entry's data is not sound
  kWriteFailed,  // the tree: the system refused to make or write a file or directory
  kStopped,      // a stop came
};
struct UnzipOutcome {
  UnzipEnd end;
  int error;         // after kWriteFailed, the errno of the refusal; else 0
  std::string path;  // after kWriteFailed, what could not be made or written; else empty
};

// Extracts every entry whose name begins with prefix (null: all) under dir,
// as options allow, and tells how that ended. Entries that earlier calls
// extracted from the same archive file into the directory of the same
// spelling (the latest directory only), and that are still there as
// written, are not written again. One call at a time, on any thread: the
// calls share that record of what they wrote, which only the calling
// thread touches.
// The rest ahead (restAhead) ends with the tree the call for the prefix and
// then one for the whole archive would make: the next call waits for it;
// when that call is for the whole of the same archive record into the same
// directory with the same options, the outcome ahead is its own (a failure
// in the rest is told then, not by the call for the prefix); any other call
// first drops it, as DropUnzipAhead.
UnzipOutcome UnzipWith(ZipArchive* zip, const char* dir, const char* prefix, const UnzipOptions& options);
// Ends the rest ahead, if one is under way: it stops at its next entry,
// what it made in the tree is removed again (the prefix's entries stay,
// unless it replaced one), and this returns once its threads have ended.
void DropUnzipAhead();
// UnzipWith with the default options: 1 when it extracted, else 0.
int UnzipFiles(ZipArchive* zip, const char* dir, const char* prefix);

// Stops the writing of an extraction under way and waits, a bounded time,
// until no worker writes any more; async-signal-safe, for the handlers that
// delete the tree, which run on the thread that extracts (the workers block
// every signal) and never return into the extraction. Nothing is written
// into any tree afterwards. The stop is final: every later extraction
// ends with kStopped and makes nothing, not even the target directory.
void StopUnzipWorkers();
