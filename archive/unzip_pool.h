// The writers of one extraction: worker threads that write the data of
// entries into files, largest entries first: files the main thread has
// made, or files they make themselves in a directory the main thread made,
// where no other entry's name can meet theirs. Internal to the archive
// reader.
//
// The pool's state is its own: the main thread hands jobs out and asks how
// the writing went through these operations only. While workers run it may
// read FirstFailed; what became of each job (Jobs) it reads only after
// ClosePool has joined the workers, when no other thread touches a job.
//
// An entry with a sound chunk table (zipEntryChunks) is written chunk by
// chunk by every worker that is free (without workers, one after another
// by the calling thread), each chunk inflated on its own and
// written at its offset; the worker that ends the last chunk ends the job:
// it holds the chunks' CRC-32s against the entry's and, when a chunk did
// not inflate as its table says or the CRC-32 differs, writes the entry
// again whole, which decides and names the fault as for any entry. The
// stop's rule (unzip_pool.cc) holds for chunks as for whole entries: a
// worker counts itself a writer before it looks at the stop for its chunk
// and stays counted until the chunk is written and, for the job's last
// chunk, until the job's file is closed. A worker that makes its job's file
// is counted from before it looks at the stop until the file is made.
#pragma once
#include <sys/stat.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_internal.h"

// What an extraction left at one entry's place, to know later that it is
// still there as made (a file's change time moves with every change to it).
struct EntryMark {
  bool there;
  bool dir;
  uint64_t ino;
  int64_t size;
  int64_t ctime;  // nanoseconds
};
EntryMark MarkOf(const struct stat& st);

enum JobState { kJobQueued, kJobWritten, kJobFailed, kJobDropped };

// A directory held open for the workers that make files in it; closed when
// the last job in it is released.
struct OpenDir {
  int fd;
  explicit OpenDir(int open) : fd(open) {}
  ~OpenDir();
  OpenDir(const OpenDir&) = delete;
  OpenDir& operator=(const OpenDir&) = delete;
};

// Where a job's file comes from: open on fd, which the pool takes and
// closes; or, with fd -1, made by the job's worker in dir (O_EXCL: nothing
// may be there) under the last name of the job's path, given mode unless
// mode is -1.
struct JobFile {
  int fd;
  std::shared_ptr<OpenDir> dir;
  int mode;
};

// One file entry whose file exists, empty, or is to be made, waiting for its
// data.
struct ExtractJob {
  int order;           // the extraction's walk order, which decides what is later than a failure
  int index;           // central-directory order
  EntryData data;
  std::string path;
  JobState state;
  EntryMark result;    // the file as written, when kJobWritten
  Written end;         // how the writing ended, when kJobFailed
  int error;           // the errno of the refused write or open, after kOutputFailed
  int fd;              // the file, open, until the job ends; -1: opened again or made by its worker
  std::shared_ptr<OpenDir> dir;  // where its worker makes the file; null: the file exists
  int mode;                      // for the file its worker makes; -1: as made
  std::vector<ZipChunk> chunks;  // none: the entry is written whole
  bool rest;                     // handed out after BeginRest
};

struct ExtractPool;
// Ends the workers (as ClosePool) and releases the pool.
struct PoolDeleter {
  void operator()(ExtractPool* pool) const;
};
using PoolHandle = std::unique_ptr<ExtractPool, PoolDeleter>;

// A pool of up to count workers (none for a count of 1: HandOut then writes
// at once, on the calling thread), every signal blocked in them; it grows
// to forChunks workers when the first entry in chunks is handed out.
PoolHandle StartPool(int count, int forChunks);

// Whether the pool has workers (else HandOut writes on the calling thread).
bool HasWorkers(const ExtractPool* pool);

// Hands out the data of entry index, the order-th the extraction walks, in
// the chunks given (none: whole), for the file at path, as file says.
// Without workers it is written at once, chunk after chunk when it has
// chunks.
void HandOut(ExtractPool* pool, int order, int index, const EntryData& data, std::vector<ZipChunk> chunks,
             const char* path, JobFile file);

// How the writing handed out so far went.
enum class Settled {
  kAllWritten,
  kEntryFailed,  // an entry failed: no later entry is written
};
// Waits until all writing handed out has ended.
Settled Settle(ExtractPool* pool);

// The jobs handed out from now on are the rest, those before it the first
// part: the first part's waiting jobs are written before any of the rest.
// Once only.
void BeginRest(ExtractPool* pool);
// Waits until the writing of the first part has ended (of all, before
// BeginRest), while the rest may still be handed out and written.
void SettleFirst(ExtractPool* pool);

// Records that the entry walked order-th failed: no later entry is written
// from now on.
void MarkFailed(ExtractPool* pool, int order);

// The lowest order of an entry that failed, INT_MAX while none has; any
// thread, at any time (it only ever falls).
int FirstFailed(const ExtractPool* pool);

// Waits for the writing that is still wanted and joins the workers.
void ClosePool(ExtractPool* pool);

// Every job handed out, in the order handed out, with its end; only after
// ClosePool.
const std::deque<ExtractJob>& Jobs(const ExtractPool* pool);

// Whether StopUnzipWorkers has been called: then nothing more is made in any
// tree.
bool Stopped();

// For a calling thread that is not the one the handlers run on (the
// rest ahead): it counts itself a writer, under the stop's rule,
// for each entry it makes room for. EnterWriting is false when a stop came
// (nothing is then counted); after true, LeaveWriting ends the count.
bool EnterWriting();
void LeaveWriting();
