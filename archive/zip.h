// Reader of the ZIP archive appended to the launcher: the index, entry data
// and extraction of a tree.
#pragma once
#include <cstddef>
#include <cstdint>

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

// The permission bits of an extracted file whose entry was made on the host
// madeBy names ("version made by" >> 8) with the external attributes given:
// for a Unix host the mode they record, without setuid, setgid and sticky
// bits and without writing by group or others, and always readable and
// writable by its owner; for any other host, which records no Unix modes,
// 0700.
uint16_t RecordedFileMode(unsigned madeBy, uint32_t attributes);

// Opens path (sharing an open record); code receives 0, -2 or -4.
ZipArchive* zipOpenGeneric(const char* path, int* code, int mode, int64_t lastModified);
ZipArchive* zipOpen(const char* path, int* code);
void zipClose(ZipArchive* zip);

// The n-th entry in central-directory order, or null.
ZipEntryInfo* zipGetNextEntry(ZipArchive* zip, int n);
// The entry of exactly that name, or null.
ZipEntryInfo* zipGetEntry(ZipArchive* zip, const char* name);
ZipEntryInfo* zipFindEntry(ZipArchive* zip, const char* name, int32_t* sizeP, int32_t* nameLenP);
// What a tree extracted from the archive asks of path limits: the longest
// entry name and the longest "/"-separated component of any name, in bytes,
// over the entries that zipGetNextEntry gives.
struct ZipNameLengths {
  size_t name;
  size_t component;
};
ZipNameLengths zipNameLengths(ZipArchive* zip);

// The sum of the uncompressed sizes of the entries that zipGetNextEntry
// gives counting up from 0, until the first it cannot give: taken from the
// index alone, since opening the archive has read every local header once.
int64_t zipSizeOfEntries(const ZipArchive* zip);
// Whether the n-th entry's name, as the central directory holds it, does not
// begin with prefix, an ASCII text; its local name, the same bytes or the
// same characters in the other encoding, then does not either. False when
// the directory cannot be read again or the prefix is not ASCII: the local
// header must tell.
bool zipNameLacksPrefix(ZipArchive* zip, int n, const char* prefix);
// Hands an entry back: it becomes the parked entry.
void zipFreeEntry(ZipArchive* zip, ZipEntryInfo* entry);

// Reads up to len stored bytes at pos: a count, 0, or -1.
int32_t zipRead(ZipArchive* zip, ZipEntryInfo* entry, int32_t pos, void* buf, int32_t len);
// Inflates a deflated entry into fd: 1 or 0, *msg naming the failure.
int inflateFully(ZipArchive* zip, ZipEntryInfo* entry, int fd, const char** msg);
// Writes the entry's content into path (mode 0700): 1 or 0.
int zipReadEntry(ZipArchive* zip, ZipEntryInfo* entry, const char* path);

// Extracts every entry whose name begins with prefix (null: all) under dir.
// Entries that earlier calls extracted from the same archive file into the
// directory of the same spelling (the latest directory only), and that are
// still there as written, are not written again.
int UnzipFiles(ZipArchive* zip, const char* dir, const char* prefix);

// How the latest UnzipFiles call ended.
enum class UnzipEnd {
  kExtracted,    // it returned 1, or no call has been made
  kNotTried,     // the archive or the directory was null
  kDamaged,      // the archive: a header, a name or an entry's data is not sound
  kWriteFailed,  // the tree: the system refused to make or write a file or directory
  kStopped,      // a stop came
};
struct UnzipOutcome {
  UnzipEnd end;
  int error;         // after kWriteFailed, the errno of the refusal; else 0
  const char* path;  // after kWriteFailed, what could not be made or written; else null
};
// The outcome of the latest UnzipFiles call; its path lives until the next
// call or ResetUnzip.
UnzipOutcome LastUnzipOutcome();

// Forgets what earlier extractions wrote and how the latest ended: the state
// of a process that has extracted nothing.
void ResetUnzip();

// 1: the files UnzipFiles makes take their entries' RecordedFileMode,
// whatever the umask; 0 (the default): 0700, as the umask leaves it.
// Directories are 0700 either way. Set before the first extraction.
extern int unzipRecordedModes;

// Threads that write entries' data in UnzipFiles: 0 (the default) chooses
// from the cores the process may use, at most a handful; 1 writes on the
// calling thread. No thread outlives the call.
extern int unzipWorkers;

// Stops the writing of an extraction under way and waits, a bounded time,
// until no worker writes any more; async-signal-safe, for the handlers that
// delete the tree, which run on the thread that extracts (the workers block
// every signal) and never return into the extraction. Nothing is written
// into any tree afterwards. The stop is final: every later UnzipFiles
// returns 0 and makes nothing, not even the target directory.
void StopUnzipWorkers();
