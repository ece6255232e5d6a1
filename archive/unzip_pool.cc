// The worker threads that write entries' data during an extraction, and
// their stop for the signal handlers.
#include "archive/unzip_pool.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "archive/zip.h"
#include "base/signals.h"

// The chunks of one job, which several workers write (see unzip_pool.h).
struct ChunkWork {
  ExtractJob* job;
  int fd;                        // the job's file, open until its last chunk ends
  size_t taken = 0;              // chunks a worker took; under the pool's mutex
  std::atomic<size_t> ended{0};  // chunks whose writing ended
  // Per chunk, set by the one worker that writes it before it counts the
  // chunk in ended; read by the worker that counts the last.
  std::vector<uint32_t> crcs;
  std::vector<Written> ends;
  std::vector<int> errors;  // after kOutputFailed
  ChunkWork(ExtractJob* of, int file)
      : job(of), fd(file), crcs(of->chunks.size()), ends(of->chunks.size()), errors(of->chunks.size()) {}
};

struct ExtractPool {
  std::mutex mutex;
  std::condition_variable ready;    // a job or the close, for the workers
  std::condition_variable settled;  // a job ended, for the main thread
  std::deque<ExtractJob> jobs;      // all of them, in the order handed out
  std::vector<ExtractJob*> heap;    // those waiting, largest on top
  std::deque<ChunkWork> works;      // the jobs written in chunks, once a worker took them
  std::deque<ChunkWork*> chunking;  // those with chunks no worker took yet, taken first
  int pending = 0;                  // handed out and not ended
  int held = 0;                     // jobs waiting with their file open
  int unannounced = 0;              // jobs put on the heap since a worker was last woken
  bool closing = false;
  std::atomic<int> failed{INT_MAX};  // the lowest order of an entry that failed
  bool inRest = false;              // BeginRest was called
  int firstPending = 0;             // of the first part, not ended; counted from BeginRest
  std::vector<pthread_t> threads;   // none: HandOut writes at once
  ChunkBuffers here;                // the calling thread's, without workers; taken at its first chunk
  int forChunks = 0;                // how many workers once an entry in chunks comes
};

namespace {

// The stop. The signal handlers delete the tree while the process ends, on
// the main thread, and nothing may be written into it while or after they
// do; the workers block every signal, so a handler never runs on one. The
// rule that makes this hold:
// - StopUnzipWorkers sets stopWriting, then waits until writers is 0, a
//   bounded time (kStopWaitSteps of kStopWaitStepNs): a handler must end.
// - A worker counts itself in writers before it looks at stopWriting, and
//   leaves the count only once its job's file is closed; within a job it
//   looks at stopWriting again before every block it writes (a large
//   deflated entry is one block, inflated in one call into its file mapped
//   in memory: a fraction of a second for the largest a payload holds).
//   A chunk of a job written in chunks is a block: its worker counts itself
//   before it looks at stopWriting for the chunk and leaves the count once
//   the chunk is written, or, for the job's last chunk to end, once the
//   job's file is closed (the file stays open between chunks, unwritten).
//   The atomics
//   are sequentially consistent: a worker that enters after the handler saw
//   0 sees the flag, and writes nothing.
// - A worker that makes its job's file counts itself in writers before it
//   looks at stopWriting, and stays counted until the file is made (for a
//   job in chunks, made before its chunks are offered, and left uncounted
//   between chunks as any open file); having made it, it looks at
//   stopWriting again and, stopped, removes the file at once. So a stop
//   that finds writers at 0 finds every file already made, for the
//   deletion to see, and a creation that outlasts the wait (an open stuck
//   on a slow disk) sees the flag and takes its file away again. Other
//   files the workers write are those the main thread made, on the
//   descriptor it opened them with or opened again without O_CREAT. A
//   worker that outlasts the wait in a write can at most finish one block
//   into a file the deletion unlinks.
// - The main thread is not counted: the handler runs on it, and never
//   returns into the extraction. UnzipWith asks Stopped before it makes
//   anything, so no later extraction makes anything either.
// - The walking thread of the rest ahead (unzip.cc) is apart from the
//   main thread: it counts itself (EnterWriting) before it looks at
//   stopWriting for an entry, and leaves the count once it has made the
//   entry's directories and, where it makes it, the file, and handed the
//   data out; a stop that finds writers at 0 finds all it made there.
// - The stop is final, for the process is ending.
// The handlers use these from signal context: plain lock-free words.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
std::atomic<bool> stopWriting{false};
std::atomic<int> writers{0};  // workers between their check of stopWriting and the end of a job

// Waiting jobs keep their file open, which saves opening it again, up to
// this many: a long queue of small files behind a large one must not use up
// the process's descriptors.
constexpr int kMaxHeld = 64;

// Waking a worker costs the main thread a system call, more than a small
// file's own writing: small jobs are announced this many at a time (a
// worker that is awake takes every job it finds), large ones at once.
constexpr int kAnnounceEvery = 16;
constexpr int32_t kAnnounceAtOnce = 64 * 1024;

// Each worker looks at stopWriting between blocks of a quarter MiB, of a
// chunk (CHUNK_SIZE), or of a whole large entry inflated in memory, so a
// fraction of a second is plenty; two seconds cover a slow disk.
constexpr int kStopWaitSteps = 2000;
constexpr long kStopWaitStepNs = 1000000;

// The heap's order: the first part before the rest, then larger entries
// first, then walk order.
bool Before(const ExtractJob* a, const ExtractJob* b) {
  if (a->rest != b->rest) return a->rest;
  return a->data.size != b->data.size ? a->data.size < b->data.size : a->order > b->order;
}

// Ends the job as refused by the output, keeping errno: errno is the
// worker's own, and the main thread asks why only after the join.
JobState Refused(ExtractJob* job) {
  job->end = Written::kOutputFailed;
  job->error = errno;
  return kJobFailed;
}

// Closes the job's file, open on fd, once its writing ended as job->end:
// kJobWritten or kJobFailed.
JobState Closed(ExtractJob* job, int fd) {
  struct stat st;
  JobState state = job->end == Written::kWhole ? kJobWritten : kJobFailed;
  if (state == kJobWritten) {
    if (fstat(fd, &st) == 0) job->result = MarkOf(st);
    else state = Refused(job);
  }
  // A file system that writes back late reports its failure here.
  if (close(fd) != 0 && state == kJobWritten) state = Refused(job);
  return state;
}

// Writes the job into its file, open on fd, and closes it: kJobWritten or
// kJobFailed.
JobState Write(ExtractJob* job, int fd) {
  job->end = WriteEntryData(job->data, fd, &stopWriting, &job->error);
  return Closed(job, fd);
}

// Makes the job's file in its directory, new, with its mode: a descriptor,
// or -1 with errno set. A stop that came meanwhile takes the file away again
// (the stop's rule above).
int MakeFile(const ExtractJob* job) {
  const char* name = job->path.c_str() + job->path.rfind('/') + 1;
  int dir = job->dir->fd;
  // O_EXCL, O_NOFOLLOW: a name the main thread did not foresee is refused, not
  // replaced or followed.
  int fd = OpenOutput(dir, name, O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
  if (fd == -1) return -1;
  if (stopWriting) {
    unlinkat(dir, name, 0);
    close(fd);
    return -1;
  }
  if (job->mode != -1 && fchmod(fd, mode_t(job->mode)) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The job's file, open: held since it was made, made now, or opened again;
// else -1 with the job ended, stopped or refused.
int TakeFile(ExtractJob* job) {
  int fd = job->fd;
  job->fd = -1;
  if (fd == -1) fd = job->dir ? MakeFile(job) : OpenOutput(AT_FDCWD, job->path.c_str(), O_NOFOLLOW | O_CLOEXEC);
  if (fd == -1) {
    if (stopWriting) job->end = Written::kStopped;
    else Refused(job);
  }
  return fd;
}

// A worker's job, under the stop's rule above.
JobState WriteJob(ExtractJob* job) {
  writers++;
  JobState state = kJobFailed;
  job->end = Written::kStopped;
  if (!stopWriting) {
    int fd = TakeFile(job);
    if (fd != -1) state = Write(job, fd);
  }
  writers--;
  return state;
}

// A worker's file for a job in chunks, made or opened under the stop's
// rule above: a descriptor, or -1 with the job ended.
int TakeChunksFile(ExtractJob* job) {
  writers++;
  int fd = -1;
  job->end = Written::kStopped;
  if (!stopWriting) fd = TakeFile(job);
  writers--;
  return fd;
}

// How the chunks of a job went, all of them ended: a stop, else the first
// refused write (its errno in *error), else kBadData when a chunk or the
// whole did not come out as recorded.
Written ChunksEnd(const ChunkWork& work, int* error) {
  const ExtractJob& job = *work.job;
  Written end = Written::kWhole;
  for (size_t i = 0; i < job.chunks.size(); i++) {
    Written now = work.ends[i];
    if (now == Written::kStopped) return now;
    if (now == Written::kOutputFailed && end != Written::kOutputFailed) *error = work.errors[i];
    if (end != Written::kOutputFailed && now != Written::kWhole) end = now;
  }
  if (end == Written::kWhole && !ChunksMakeEntry(job.data, job.chunks, work.crcs)) end = Written::kBadData;
  return end;
}

// Ends a job whose chunks all ended, and closes its file. Data not as its
// table says is written again whole, which fails a damaged entry and
// names the fault as for any other; the table may have been wrong instead.
JobState EndChunks(ChunkWork* work) {
  ExtractJob* job = work->job;
  job->end = ChunksEnd(*work, &job->error);
  if (job->end == Written::kBadData) {
    if (ftruncate(work->fd, 0) == 0) {
      job->end = WriteEntryData(job->data, work->fd, &stopWriting, &job->error);
    } else {
      job->end = Written::kOutputFailed;
      job->error = errno;
    }
  }
  return Closed(job, work->fd);
}

// Without workers: the job's chunks one after another into its file, open
// on fd, and the file closed, as the workers end a job in chunks. Written
// from a buffer, whole pages need no zero-filling, as the pages of a file
// inflated into its mapping do. The calling thread is not counted (the
// stop's rule above); it looks at stopWriting before each chunk.
JobState WriteChunksHere(ExtractJob* job, int fd, ChunkBuffers* buffers) {
  ChunkWork work(job, fd);
  size_t n = job->chunks.size();
  // Without room for a chunk the entry is written whole, as in
  // WriteChunkOf; after a chunk that did not end whole the rest end as it.
  Written end = TakeChunkBuffers(buffers) ? Written::kWhole : Written::kBadData;
  for (size_t i = 0; i < n; i++) {
    if (end == Written::kWhole && stopWriting) end = Written::kStopped;
    if (end == Written::kWhole) {
      end = WriteChunk(job->data, job->chunks[i], i + 1 == n, fd, buffers, &work.crcs[i], &work.errors[i]);
    }
    work.ends[i] = end;
  }
  return EndChunks(&work);
}

// A worker's chunk i of the work, under the stop's rule above: the job's
// state when this was the last of its chunks to end, else kJobQueued.
JobState WriteChunkOf(ChunkWork* work, size_t i, ChunkBuffers* buffers) {
  writers++;
  const ExtractJob& job = *work->job;
  Written end = Written::kStopped;
  if (!stopWriting) {
    // Without room for a chunk the chunk is as good as damaged: the entry
    // is then written whole, in the memory that takes.
    end = Written::kBadData;
    bool last = i + 1 == job.chunks.size();
    if (TakeChunkBuffers(buffers)) {
      end = WriteChunk(job.data, job.chunks[i], last, work->fd, buffers, &work->crcs[i], &work->errors[i]);
    }
  }
  work->ends[i] = end;
  JobState state = ++work->ended == job.chunks.size() ? EndChunks(work) : kJobQueued;
  writers--;
  return state;
}

// With the pool's mutex held: the job is off the heap, and its file (if
// held) is no longer counted.
void Unheld(ExtractPool* pool, ExtractJob* job) {
  if (job->fd != -1) pool->held--;
}

// A job that is not written closes the file it holds.
void Drop(ExtractJob* job) {
  if (job->fd != -1) close(job->fd);
  job->fd = -1;
}

// With the pool's mutex held.
void LowerFailed(ExtractPool* pool, int order) {
  if (order < pool->failed) pool->failed = order;
}

void Ended(ExtractPool* pool, ExtractJob* job, JobState state) {
  job->state = state;
  job->dir.reset();  // a directory's descriptor lasts as long as its last job
  if (state == kJobFailed) LowerFailed(pool, job->order);
  pool->pending--;
  if (pool->inRest && !job->rest) pool->firstPending--;
  pool->settled.notify_all();
}

// With the pool's mutex held (as *lock): opens the file of a job written
// in chunks and offers its chunks to every worker.
void StartChunks(ExtractPool* pool, ExtractJob* job, std::unique_lock<std::mutex>* lock) {
  lock->unlock();
  int fd = TakeChunksFile(job);
  lock->lock();
  if (fd == -1) {
    Ended(pool, job, kJobFailed);
    return;
  }
  pool->works.emplace_back(job, fd);
  pool->chunking.push_back(&pool->works.back());
  pool->ready.notify_all();
}

// With the pool's mutex held (as *lock): takes the next chunk on offer and
// writes it.
void WriteNextChunk(ExtractPool* pool, std::unique_lock<std::mutex>* lock, ChunkBuffers* buffers) {
  ChunkWork* work = pool->chunking.front();
  size_t i = work->taken++;
  if (work->taken == work->job->chunks.size()) pool->chunking.pop_front();
  lock->unlock();
  JobState state = WriteChunkOf(work, i, buffers);
  lock->lock();
  if (state != kJobQueued) Ended(pool, work->job, state);
}

void* Work(void* arg) {
  auto* pool = static_cast<ExtractPool*>(arg);
  ChunkBuffers buffers;  // taken at this worker's first chunk
  std::unique_lock<std::mutex> lock(pool->mutex);
  for (;;) {
    pool->ready.wait(lock, [pool] { return !pool->chunking.empty() || !pool->heap.empty() || pool->closing; });
    // Chunks first: a job begun in chunks ends soonest with every worker on it.
    if (!pool->chunking.empty()) {
      WriteNextChunk(pool, &lock, &buffers);
      continue;
    }
    if (pool->heap.empty()) return nullptr;
    std::pop_heap(pool->heap.begin(), pool->heap.end(), Before);
    ExtractJob* job = pool->heap.back();
    pool->heap.pop_back();
    Unheld(pool, job);
    if (job->order > pool->failed) {
      Drop(job);
      Ended(pool, job, kJobDropped);
      continue;
    }
    if (!job->chunks.empty()) {
      StartChunks(pool, job, &lock);
      continue;
    }
    lock.unlock();
    JobState state = WriteJob(job);
    lock.lock();
    Ended(pool, job, state);
  }
}

// Adds workers until there are count.
void AddWorkers(ExtractPool* pool, int count) {
  // Created with every signal blocked, the workers keep that mask: signals
  // reach the main thread (see the stop's rule).
  AllSignalsBlocked blocked;
  while (int(pool->threads.size()) < count) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Work, pool) != 0) break;
    pool->threads.push_back(thread);
  }
}

}  // namespace

OpenDir::~OpenDir() { close(fd); }

EntryMark MarkOf(const struct stat& st) {
  return {true, S_ISDIR(st.st_mode), uint64_t(st.st_ino), int64_t(st.st_size),
          int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

PoolHandle StartPool(int count, int forChunks) {
  PoolHandle pool(new ExtractPool);
  if (count < 2) return pool;
  pool->forChunks = forChunks;
  AddWorkers(pool.get(), count);
  return pool;
}

bool HasWorkers(const ExtractPool* pool) { return !pool->threads.empty(); }

void HandOut(ExtractPool* pool, int order, int index, const EntryData& data, std::vector<ZipChunk> chunks,
             const char* path, JobFile file) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  pool->jobs.push_back({order, index, data, path, kJobQueued, {}, Written::kWhole, 0, -1, std::move(file.dir),
                        file.mode, std::move(chunks), pool->inRest});
  ExtractJob* job = &pool->jobs.back();
  pool->pending++;
  if (pool->threads.empty()) {
    lock.unlock();
    job->fd = file.fd;
    int fd = TakeFile(job);
    JobState state = kJobFailed;
    if (fd != -1) state = job->chunks.empty() ? Write(job, fd) : WriteChunksHere(job, fd, &pool->here);
    lock.lock();
    Ended(pool, job, state);
    return;
  }
  if (!job->chunks.empty()) AddWorkers(pool, pool->forChunks);
  if (file.fd != -1 && pool->held < kMaxHeld) {
    job->fd = file.fd;
    pool->held++;
  } else if (file.fd != -1) {
    close(file.fd);
  }
  pool->heap.push_back(job);
  std::push_heap(pool->heap.begin(), pool->heap.end(), Before);
  if (++pool->unannounced >= kAnnounceEvery || data.size >= kAnnounceAtOnce) {
    pool->unannounced = 0;
    pool->ready.notify_one();
  }
}

Settled Settle(ExtractPool* pool) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  pool->unannounced = 0;
  pool->ready.notify_all();  // the jobs not yet announced
  pool->settled.wait(lock, [pool] { return pool->pending == 0; });
  return pool->failed == INT_MAX ? Settled::kAllWritten : Settled::kEntryFailed;
}

void BeginRest(ExtractPool* pool) {
  std::lock_guard<std::mutex> lock(pool->mutex);
  pool->inRest = true;
  pool->firstPending = pool->pending;
}

void SettleFirst(ExtractPool* pool) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  pool->unannounced = 0;
  pool->ready.notify_all();  // the jobs not yet announced
  pool->settled.wait(lock, [pool] { return pool->firstPending == 0; });
}

void MarkFailed(ExtractPool* pool, int order) {
  std::lock_guard<std::mutex> lock(pool->mutex);
  LowerFailed(pool, order);
}

int FirstFailed(const ExtractPool* pool) { return pool->failed; }

void ClosePool(ExtractPool* pool) {
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->closing = true;
  }
  pool->ready.notify_all();
  for (pthread_t thread : pool->threads) pthread_join(thread, nullptr);
  pool->threads.clear();
}

void PoolDeleter::operator()(ExtractPool* pool) const {
  ClosePool(pool);
  delete pool;
}

const std::deque<ExtractJob>& Jobs(const ExtractPool* pool) { return pool->jobs; }

bool Stopped() { return stopWriting; }

bool EnterWriting() {
  writers++;
  if (!stopWriting) return true;
  writers--;
  return false;
}

void LeaveWriting() { writers--; }

void StopUnzipWorkers() {
  stopWriting = true;
  struct timespec step = {0, kStopWaitStepNs};
  for (int i = 0; writers > 0 && i < kStopWaitSteps; i++) nanosleep(&step, nullptr);
}
