// The writers of one extraction: worker threads that write the data of
// entries into files the main thread has made, largest entries first.
// Internal to the archive reader.
#pragma once
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "archive/zip_format.h"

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

// One file entry whose file exists, empty, waiting for its data.
struct ExtractJob {
  int index;           // central-directory order
  EntryData data;
  std::string path;
  JobState state;
  EntryMark result;    // the file as written, when kJobWritten
};

struct ExtractPool {
  std::mutex mutex;
  std::condition_variable ready;    // a job or the close, for the workers
  std::condition_variable settled;  // a job ended, for the main thread
  std::deque<ExtractJob> jobs;      // all of them, in the order handed out
  std::vector<ExtractJob*> heap;    // those waiting, largest on top
  int pending = 0;                  // handed out and not ended
  bool closing = false;
  std::atomic<int> failed{INT_MAX};  // the lowest index of an entry that failed
  std::vector<pthread_t> threads;   // none: HandOut writes at once
};

// Starts up to count workers (none for a count of 1), every signal blocked
// in them.
void StartPool(ExtractPool* pool, int count);

// Hands out the data of entry index for the file at path, open on fd (which
// this takes and closes).
void HandOut(ExtractPool* pool, int index, const EntryData& data, const char* path, int fd);

// Waits until all writing handed out has ended; false when an entry failed.
bool Settle(ExtractPool* pool);

// Records that entry index failed: no later entry is written from now on.
void MarkFailed(ExtractPool* pool, int index);

// Waits for the writing that is still wanted and ends the workers.
void ClosePool(ExtractPool* pool);
