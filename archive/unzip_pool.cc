// The worker threads that write entries' data during an extraction, and
// their stop for the signal handlers.
#include "archive/unzip_pool.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "archive/zip.h"
#include "base/signals.h"

int unzipWorkers = 0;

namespace {

// The handlers stop the writing from signal context: these must be plain
// lock-free words.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
std::atomic<bool> stopWriting{false};
std::atomic<int> writers{0};  // workers between their check of stopWriting and the end of a job

// How long a handler waits for the workers: each looks at stopWriting
// between blocks of a quarter MiB, so a few milliseconds are plenty.
constexpr int kStopWaitSteps = 2000;
constexpr long kStopWaitStepNs = 1000000;

// The heap's order: larger entries first, then central-directory order.
bool Before(const ExtractJob* a, const ExtractJob* b) {
  return a->data.size != b->data.size ? a->data.size < b->data.size : a->index > b->index;
}

// Writes the job into its file, unless the handlers are stopping the
// writing: then nothing more is done in the tree.
bool Write(ExtractJob* job, int fd) {
  struct stat st;
  bool ok = WriteEntryData(job->data, fd, &stopWriting) && fstat(fd, &st) == 0;
  if (ok) job->result = MarkOf(st);
  if (close(fd) != 0) ok = false;
  return ok;
}

bool WriteJob(ExtractJob* job) {
  writers++;
  bool ok = false;
  if (!stopWriting) {
    int fd = open(job->path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    ok = fd != -1 && Write(job, fd);
  }
  writers--;
  return ok;
}

// With the pool's mutex held.
void LowerFailed(ExtractPool* pool, int index) {
  if (index < pool->failed) pool->failed = index;
}

void Ended(ExtractPool* pool, ExtractJob* job, JobState state) {
  job->state = state;
  if (state == kJobFailed) LowerFailed(pool, job->index);
  pool->pending--;
  pool->settled.notify_all();
}

void* Work(void* arg) {
  auto* pool = static_cast<ExtractPool*>(arg);
  std::unique_lock<std::mutex> lock(pool->mutex);
  for (;;) {
    pool->ready.wait(lock, [pool] { return !pool->heap.empty() || pool->closing; });
    if (pool->heap.empty()) return nullptr;
    std::pop_heap(pool->heap.begin(), pool->heap.end(), Before);
    ExtractJob* job = pool->heap.back();
    pool->heap.pop_back();
    if (job->index > pool->failed) {
      Ended(pool, job, kJobDropped);
      continue;
    }
    lock.unlock();
    bool ok = WriteJob(job);
    lock.lock();
    Ended(pool, job, ok ? kJobWritten : kJobFailed);
  }
}

}  // namespace

EntryMark MarkOf(const struct stat& st) {
  return {true, S_ISDIR(st.st_mode), uint64_t(st.st_ino), int64_t(st.st_size),
          int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

void StartPool(ExtractPool* pool, int count) {
  if (count < 2) return;
  // Created with every signal blocked, the workers keep that mask: signals
  // reach the main thread, whose handlers stop the workers before they
  // delete the tree.
  AllSignalsBlocked blocked;
  for (int i = 0; i < count; i++) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Work, pool) != 0) break;
    pool->threads.push_back(thread);
  }
}

void HandOut(ExtractPool* pool, int index, const EntryData& data, const char* path, int fd) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  pool->jobs.push_back({index, data, path, kJobQueued, {}});
  ExtractJob* job = &pool->jobs.back();
  pool->pending++;
  if (pool->threads.empty()) {
    lock.unlock();
    bool ok = Write(job, fd);
    lock.lock();
    Ended(pool, job, ok ? kJobWritten : kJobFailed);
    return;
  }
  close(fd);
  pool->heap.push_back(job);
  std::push_heap(pool->heap.begin(), pool->heap.end(), Before);
  pool->ready.notify_one();
}

bool Settle(ExtractPool* pool) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  pool->settled.wait(lock, [pool] { return pool->pending == 0; });
  return pool->failed == INT_MAX;
}

void MarkFailed(ExtractPool* pool, int index) {
  std::lock_guard<std::mutex> lock(pool->mutex);
  LowerFailed(pool, index);
}

void ClosePool(ExtractPool* pool) {
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->closing = true;
  }
  pool->ready.notify_all();
  for (pthread_t thread : pool->threads) pthread_join(thread, nullptr);
  pool->threads.clear();
}

void StopUnzipWorkers() {
  stopWriting = true;
  struct timespec step = {0, kStopWaitStepNs};
  for (int i = 0; writers > 0 && i < kStopWaitSteps; i++) nanosleep(&step, nullptr);
}
