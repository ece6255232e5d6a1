// Entry data: bounded raw reads, raw inflation and extraction into a file.
//
// Data is read with pread, which leaves the shared descriptor's position
// alone, so that entries of one archive can be written on several threads at
// once (the index and the local headers stay the main thread's).
#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archive/zip.h"
#include "archive/zip_internal.h"
#include "base/signals.h"

namespace {

// Large blocks: fewer read, write and inflate calls per entry, and zlib
// copies less through its window. Both stay on the stack of one call.
constexpr int32_t kInflateInput = 64 * 1024;
constexpr int32_t kInflateOutput = 256 * 1024;
constexpr int32_t kCopyBlock = 256 * 1024;

// Entries at least this large have the page faults of their mapped file
// taken ahead of the inflater, in steps of kPrefaultStep.
constexpr int64_t kPrefaultFrom = 4 << 20;
constexpr size_t kPrefaultStep = 2 << 20;
// Real payloads inflate to a few times their compressed size.
constexpr size_t kPrefaultRatio = 16;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // since Linux 5.14; older headers lack it
#endif

constexpr char kEndOfStream[] = "inflateFully: Unexpected end of stream";

// The blocks of one deflated entry.
struct Blocks {
  uint8_t in[kInflateInput];
  uint8_t out[kInflateOutput];
};

// The bytes the entry occupies in the archive from its data position on.
int64_t StoredLength(const EntryData& data) { return data.csize ? data.csize : data.size; }

// zipRead's rules without its last-error text, which belongs to the main
// thread: a count, 0, or -1.
int32_t ReadStored(const EntryData& data, int32_t pos, void* buf, int32_t len) {
  int64_t stored = StoredLength(data);
  if (pos < 0 || pos >= stored) return -1;
  if (len <= 0) return 0;
  size_t n = size_t(std::min<int64_t>(len, stored - pos));
  return int32_t(pread(data.fd, buf, n, int64_t(data.pos) + pos));
}

// What one entry has written so far, so that its end can be checked against
// the recorded size and CRC-32.
struct EntryOutput {
  int fd;
  const EntryData* data;
  const std::atomic<bool>* stop;
  int64_t written;
  uint32_t crc;
  Written fault;  // kOutputFailed or kStopped once a write has failed; kWhole till then
  int error;      // the refused write's errno
};

EntryOutput StartOutput(int fd, const EntryData& data, const std::atomic<bool>* stop) {
  return {fd, &data, stop, 0, 0, Written::kWhole, 0};
}

// Why an entry failed: its output's fault, or else its data.
Written FailureOf(const EntryOutput& out) {
  return out.fault != Written::kWhole ? out.fault : Written::kBadData;
}

// Whether n more bytes stay within the recorded size: an entry never writes
// past it, however far its data would inflate.
bool Fits(const EntryOutput& out, size_t n) { return out.written + int64_t(n) <= out.data->size; }

// Writes the next n bytes of the entry: kWhole when they all went, else
// the fault, which the output keeps. A short write is carried on, so that a
// full disk is told by the errno of the write that takes nothing.
Written Write(EntryOutput* out, const uint8_t* buf, size_t n) {
  if (out->stop && out->stop->load()) return out->fault = Written::kStopped;
  for (size_t done = 0; done < n;) {
    ssize_t w = write(out->fd, buf + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      out->error = w < 0 ? errno : EIO;
      return out->fault = Written::kOutputFailed;
    }
    done += size_t(w);
  }
  out->crc = libdeflate_crc32(out->crc, buf, n);
  out->written += int64_t(n);
  return Written::kWhole;
}

bool Complete(const EntryOutput& out) { return out.written == out.data->size && out.crc == out.data->crc; }

// How the inflation of one block of input ended.
enum class Inflated {
  kGoOn,    // the input is used up: more is wanted
  kFailed,  // *msg set when the data is at fault; a write's fault kept in the output
  kEnded,   // the stream ended where and as recorded
};

// Inflates the input now in the stream until it is used up or the stream
// ends.
Inflated InflateInput(z_stream* strm, uint8_t* out, EntryOutput* output, int32_t remaining, const char** msg) {
  do {
    strm->next_out = out;
    strm->avail_out = kInflateOutput;
    int rc = inflate(strm, Z_PARTIAL_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      *msg = strm->msg ? strm->msg : zError(rc);
      return Inflated::kFailed;
    }
    size_t made = size_t(kInflateOutput - strm->avail_out);
    bool ended = rc == Z_STREAM_END;
    if ((ended && (remaining != 0 || int64_t(strm->total_out) != output->data->size)) || !Fits(*output, made)) {
      *msg = kEndOfStream;
      return Inflated::kFailed;
    }
    if (Write(output, out, made) != Written::kWhole) return Inflated::kFailed;
    if (ended) return Inflated::kEnded;
    if (rc == Z_BUF_ERROR) break;  // no input to take and no output to give
  } while (strm->avail_in > 0 || strm->avail_out == 0);
  return Inflated::kGoOn;
}

Written StreamEntry(const EntryData& data, z_stream* strm, Blocks* blocks, EntryOutput* output, const char** msg) {
  int32_t remaining = data.csize;
  int32_t offset = 0;
  while (remaining > 0) {
    int32_t n = ReadStored(data, offset, blocks->in, std::min(remaining, kInflateInput));
    if (n < 0) return Written::kBadData;
    if (n == 0) {
      *msg = "inflateFully: Unexpected end of file";
      return Written::kBadData;
    }
    offset += n;
    remaining -= n;
    strm->next_in = blocks->in;
    strm->avail_in = uInt(n);
    Inflated step = InflateInput(strm, blocks->out, output, remaining, msg);
    if (step == Inflated::kFailed) return FailureOf(*output);
    if (step == Inflated::kEnded) break;
  }
  if (output->written != data.size) {
    *msg = kEndOfStream;
    return Written::kBadData;
  }
  if (output->crc != data.crc) {
    *msg = "inflateFully: CRC-32 mismatch";
    return Written::kBadData;
  }
  return Written::kWhole;
}

Written StreamWithZlib(const EntryData& data, Blocks* blocks, EntryOutput* output, const char** msg) {
  z_stream strm;
  memset(&strm, 0, sizeof strm);
  if (inflateInit2(&strm, -MAX_WBITS) != Z_OK) {
    *msg = strm.msg;
    return Written::kBadData;
  }
  Written written = StreamEntry(data, &strm, blocks, output, msg);
  inflateEnd(&strm);
  return written;
}

// What inflating an entry in one call came to.
enum class AtOnce {
  kWritten,
  kWriteFailed,
  // Too large for the blocks, or the data is not exactly as recorded:
  // streaming then decides, and names the fault as it always does.
  kStreamInstead,
};

// Inflates the whole of data, its compressed bytes at in, into to, which
// holds exactly its size; true when the compressed bytes are used up exactly
// and make the recorded content. Anything else is left to streaming, which
// fails data that ends early and decides for itself on the rest.
bool InflateExactly(const EntryData& data, const uint8_t* in, uint8_t* to) {
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (!inflater) return false;
  size_t used = 0, made = 0;
  libdeflate_result rc =
      libdeflate_deflate_decompress_ex(inflater, in, size_t(data.csize), to, size_t(data.size), &used, &made);
  libdeflate_free_decompressor(inflater);
  return rc == LIBDEFLATE_SUCCESS && used == size_t(data.csize) && made == size_t(data.size) &&
         libdeflate_crc32(0, to, made) == data.crc;
}

// An entry whose data and content both fit the blocks is inflated in one
// call, which is faster than streaming.
AtOnce InflateWhole(const EntryData& data, Blocks* blocks, EntryOutput* output) {
  if (data.csize > kInflateInput || data.size < 0 || data.size > kInflateOutput) return AtOnce::kStreamInstead;
  if (ReadStored(data, 0, blocks->in, data.csize) != data.csize) return AtOnce::kStreamInstead;
  if (!InflateExactly(data, blocks->in, blocks->out)) return AtOnce::kStreamInstead;
  return Write(output, blocks->out, size_t(data.size)) == Written::kWhole ? AtOnce::kWritten : AtOnce::kWriteFailed;
}

// A region of a file mapped in memory, unmapped when its owner goes.
struct Mapping {
  uint8_t* base = nullptr;  // page-aligned start of the mapping
  size_t len = 0;
  uint8_t* at = nullptr;  // the region's first byte, within the mapping
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (base) munmap(base, len);
  }
};

// Maps len bytes of fd from pos on; false when the host refuses.
bool Map(int fd, int64_t pos, size_t len, int prot, int flags, Mapping* m) {
  static const int64_t page = sysconf(_SC_PAGESIZE);
  int64_t start = pos - pos % page;
  size_t whole = len + size_t(pos - start);
  void* addr = mmap(nullptr, whole, prot, flags, fd, start);
  if (addr == MAP_FAILED) return false;
  m->base = static_cast<uint8_t*>(addr);
  m->len = whole;
  m->at = m->base + (pos - start);
  return true;
}

// The entry's compressed bytes, mapped read-only from the archive; false
// when they do not lie wholly within the file (streaming then names the
// fault). The archive is the running program's own file, which the system
// does not let anyone write or truncate while it runs, so the mapped pages
// stay backed.
bool MapInput(const EntryData& data, Mapping* in) {
  struct stat st;
  if (fstat(data.fd, &st) != 0 || int64_t(data.pos) + data.csize > st.st_size) return false;
  if (!Map(data.fd, data.pos, size_t(data.csize), PROT_READ, MAP_PRIVATE, in)) return false;
  madvise(in->base, in->len, MADV_SEQUENTIAL);
  return true;
}

// Takes the write faults of a mapped output file ahead of the inflater, on
// a thread of its own: each fault is a trip through the kernel that would
// otherwise stall the inflater, which is the longest task of the whole
// extraction. Not worth a thread on a single CPU. A kernel that does not
// know MADV_POPULATE_WRITE refuses the first step, and the inflater takes
// its faults itself, as it does for the pages it reaches first. The space
// is reserved before this starts, so a step never meets a full disk.
struct Prefault {
  uint8_t* base;
  size_t len;
  pthread_t thread;
  bool running = false;
  Prefault(const Prefault&) = delete;
  Prefault& operator=(const Prefault&) = delete;
  // The first len bytes of the mapping at base; none for a len of 0.
  Prefault(uint8_t* at, size_t n) : base(at), len(n) {
    cpu_set_t cpus;
    if (len == 0 || sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2) return;
    // Signals reach the main thread only.
    AllSignalsBlocked blocked;
    running = pthread_create(&thread, nullptr, Run, this) == 0;
  }
  ~Prefault() {
    if (running) pthread_join(thread, nullptr);
  }
  static void* Run(void* arg) {
    const Prefault* p = static_cast<Prefault*>(arg);
    for (size_t at = 0; at < p->len; at += kPrefaultStep) {
      if (madvise(p->base + at, std::min(kPrefaultStep, p->len - at), MADV_POPULATE_WRITE) != 0) break;
    }
    return nullptr;
  }
};

// How much of a large entry's mapped file to fault in ahead: the pages that
// its compressed bytes plausibly fill, so that a damaged entry that claims a
// huge size costs no more than one of its real size.
size_t PrefaultLength(const EntryData& data, const Mapping& out) {
  if (data.size < kPrefaultFrom) return 0;
  return std::min(out.len, size_t(data.csize) * kPrefaultRatio);
}

// Whether streaming may start again on fd: empty and at its start, as it
// was given.
bool Rewound(int fd) { return ftruncate(fd, 0) == 0; }

// What inflating a large entry into its mapped file came to.
enum class Mapped {
  kWritten,
  kFailed,
  // Not mapped, or the data is not exactly as recorded: the file is empty
  // again and streaming decides, naming the fault as it always does.
  kStreamInstead,
};

// Empties the file for streaming; kFailed, with the output's fault, when
// the file cannot be emptied.
Mapped StreamInstead(EntryOutput* output) {
  if (Rewound(output->fd)) return Mapped::kStreamInstead;
  output->error = errno;
  output->fault = Written::kOutputFailed;
  return Mapped::kFailed;
}

// Inflates the whole entry in one call, the fastest way there is, into its
// file mapped in memory: neither the input nor the output takes memory of
// the launcher's own, whatever the entry's size. The file's blocks are
// reserved first, so that a full disk is an error here and never a fault
// on a page of the mapping (SIGBUS); a file system that cannot reserve
// them, or a descriptor not open for reading, streams instead.
Mapped InflateMapped(const EntryData& data, EntryOutput* output) {
  if (data.size <= kInflateOutput) return Mapped::kStreamInstead;
  int fd = output->fd;
  Mapping in, out;
  if (!MapInput(data, &in)) return Mapped::kStreamInstead;
  if (!Map(fd, 0, size_t(data.size), PROT_READ | PROT_WRITE, MAP_SHARED, &out)) return Mapped::kStreamInstead;
  if (fallocate(fd, 0, 0, data.size) != 0) return StreamInstead(output);
  if (output->stop && output->stop->load()) {
    output->fault = Written::kStopped;
    return Mapped::kFailed;
  }
  bool inflated;
  {
    Prefault ahead(out.base, PrefaultLength(data, out));  // ends before the file may be emptied
    inflated = InflateExactly(data, in.at, out.at);
  }
  return inflated ? Mapped::kWritten : StreamInstead(output);
}

Written InflateData(const EntryData& data, EntryOutput* output, const char** msg) {
  *msg = nullptr;
  switch (InflateMapped(data, output)) {
    case Mapped::kWritten: return Written::kWhole;
    case Mapped::kFailed: return output->fault;
    case Mapped::kStreamInstead: break;
  }
  Blocks blocks;
  switch (InflateWhole(data, &blocks, output)) {
    case AtOnce::kWritten: return Written::kWhole;
    case AtOnce::kWriteFailed: return output->fault;
    case AtOnce::kStreamInstead: break;
  }
  return StreamWithZlib(data, &blocks, output, msg);
}

Written CopyStored(const EntryData& data, EntryOutput* output) {
  uint8_t buf[kCopyBlock];
  for (int32_t offset = 0; offset < data.size;) {
    int32_t n = ReadStored(data, offset, buf, std::min(data.size - offset, kCopyBlock));
    if (n <= 0) return Written::kBadData;
    if (Write(output, buf, size_t(n)) != Written::kWhole) return output->fault;
    offset += n;
  }
  return Complete(*output) ? Written::kWhole : Written::kBadData;
}

}  // namespace

EntryData DataOf(const ZipArchive* zip, const ZipEntryInfo* entry) {
  return {zip->fd, entry->pos, entry->size, entry->csize, entry->crc};
}

Written WriteEntryData(const EntryData& data, int fd, const std::atomic<bool>* stop, int* error) {
  EntryOutput output = StartOutput(fd, data, stop);
  const char* msg;
  Written written = data.csize ? InflateData(data, &output, &msg) : CopyStored(data, &output);
  *error = output.fault == Written::kOutputFailed ? output.error : 0;
  return written;
}

int32_t zipRead(ZipArchive* zip, ZipEntryInfo* entry, int32_t pos, void* buf, int32_t len) {
  zip->msg = nullptr;
  EntryData data = DataOf(zip, entry);
  if (pos < 0 || pos >= StoredLength(data)) {
    zip->msg = "zipRead: specified offset out of range";
    return -1;
  }
  return ReadStored(data, pos, buf, len);
}

int inflateFully(ZipArchive* zip, ZipEntryInfo* entry, int fd, const char** msg) {
  if (entry->csize == 0) {
    *msg = "inflateFully: entry not compressed";
    return 0;
  }
  EntryData data = DataOf(zip, entry);
  EntryOutput output = StartOutput(fd, data, nullptr);
  return InflateData(data, &output, msg) == Written::kWhole;
}

int OpenOutput(int dir, const char* path, int flags) {
  int fd = openat(dir, path, O_RDWR | flags, 0700);
  if (fd == -1 && errno == EACCES) fd = openat(dir, path, O_WRONLY | flags, 0700);
  return fd;
}

int zipReadEntry(ZipArchive* zip, ZipEntryInfo* entry, const char* path) {
  // O_TRUNC: a file already there ends with exactly the entry's bytes.
  // O_NOFOLLOW: a link found there is not followed out of the tree.
  int fd = OpenOutput(AT_FDCWD, path, O_CREAT | O_TRUNC | O_NOFOLLOW);
  if (fd == -1) return 0;
  int error;
  int ok = WriteEntryData(DataOf(zip, entry), fd, nullptr, &error) == Written::kWhole;
  if (close(fd) != 0) ok = 0;
  return ok;
}
