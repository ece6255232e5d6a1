// Entry data: bounded raw reads, raw inflation and extraction into a file.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archive/zip.h"
#include "archive/zip_format.h"

namespace {

constexpr int32_t kInflateInput = 4096;
constexpr int32_t kInflateOutput = 16384;
constexpr int32_t kCopyBlock = 16384;

constexpr char kEndOfStream[] = "inflateFully: Unexpected end of stream";

// The bytes the entry occupies in the archive from its data position on.
int64_t StoredLength(const ZipEntryInfo* entry) { return entry->csize ? entry->csize : entry->size; }

// What one entry has written so far, so that its end can be checked against
// the recorded size and CRC-32.
struct EntryOutput {
  int fd;
  const ZipEntryInfo* entry;
  int64_t written;
  uLong crc;
};

EntryOutput StartOutput(int fd, const ZipEntryInfo* entry) { return {fd, entry, 0, crc32(0L, Z_NULL, 0)}; }

// Whether n more bytes stay within the recorded size: an entry never writes
// past it, however far its data would inflate.
bool Fits(const EntryOutput& out, size_t n) { return out.written + int64_t(n) <= out.entry->size; }

bool Write(EntryOutput* out, const uint8_t* buf, size_t n) {
  if (n == 0) return true;
  if (write(out->fd, buf, n) != ssize_t(n)) return false;
  out->crc = crc32(out->crc, buf, uInt(n));
  out->written += int64_t(n);
  return true;
}

bool Complete(const EntryOutput& out) { return out.written == out.entry->size && out.crc == out.entry->crc; }

// Inflates the input now in the stream until it is used up or the stream
// ends; 1 to go on, 0 on failure (*msg set when the data is at fault), 2 at
// an accepted end of the stream.
int InflateInput(z_stream* strm, uint8_t* out, EntryOutput* output, int32_t remaining, const char** msg) {
  do {
    strm->next_out = out;
    strm->avail_out = kInflateOutput;
    int rc = inflate(strm, Z_PARTIAL_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      *msg = strm->msg ? strm->msg : zError(rc);
      return 0;
    }
    size_t made = size_t(kInflateOutput - strm->avail_out);
    bool ended = rc == Z_STREAM_END;
    if ((ended && (remaining != 0 || int64_t(strm->total_out) != output->entry->size)) || !Fits(*output, made)) {
      *msg = kEndOfStream;
      return 0;
    }
    if (!Write(output, out, made)) return 0;
    if (ended) return 2;
    if (rc == Z_BUF_ERROR) break;  // no input to take and no output to give
  } while (strm->avail_in > 0 || strm->avail_out == 0);
  return 1;
}

int InflateEntry(ZipArchive* zip, ZipEntryInfo* entry, z_stream* strm, int fd, const char** msg) {
  uint8_t in[kInflateInput];
  uint8_t out[kInflateOutput];
  EntryOutput output = StartOutput(fd, entry);
  int32_t remaining = entry->csize;
  int32_t offset = 0;
  while (remaining > 0) {
    int32_t n = zipRead(zip, entry, offset, in, std::min(remaining, kInflateInput));
    if (n < 0) return 0;
    if (n == 0) {
      *msg = "inflateFully: Unexpected end of file";
      return 0;
    }
    offset += n;
    remaining -= n;
    strm->next_in = in;
    strm->avail_in = uInt(n);
    int step = InflateInput(strm, out, &output, remaining, msg);
    if (step == 0) return 0;
    if (step == 2) break;
  }
  if (output.written != entry->size) {
    *msg = kEndOfStream;
    return 0;
  }
  if (output.crc != entry->crc) {
    *msg = "inflateFully: CRC-32 mismatch";
    return 0;
  }
  return 1;
}

int CopyStored(ZipArchive* zip, ZipEntryInfo* entry, int fd) {
  uint8_t buf[kCopyBlock];
  EntryOutput output = StartOutput(fd, entry);
  for (int32_t offset = 0; offset < entry->size;) {
    int32_t n = zipRead(zip, entry, offset, buf, std::min(entry->size - offset, kCopyBlock));
    if (n <= 0 || !Write(&output, buf, size_t(n))) return 0;
    offset += n;
  }
  return Complete(output);
}

}  // namespace

int32_t zipRead(ZipArchive* zip, ZipEntryInfo* entry, int32_t pos, void* buf, int32_t len) {
  zip->msg = nullptr;
  int64_t stored = StoredLength(entry);
  if (pos < 0 || pos >= stored) {
    zip->msg = "zipRead: specified offset out of range";
    return -1;
  }
  if (len <= 0) return 0;
  if (lseek(zip->fd, int64_t(entry->pos) + pos, SEEK_SET) == -1) return -1;
  return int32_t(read(zip->fd, buf, size_t(std::min<int64_t>(len, stored - pos))));
}

int inflateFully(ZipArchive* zip, ZipEntryInfo* entry, int fd, const char** msg) {
  if (entry->csize == 0) {
    *msg = "inflateFully: entry not compressed";
    return 0;
  }
  *msg = nullptr;
  z_stream strm;
  memset(&strm, 0, sizeof strm);
  if (inflateInit2(&strm, -MAX_WBITS) != Z_OK) {
    *msg = strm.msg;
    return 0;
  }
  int ok = InflateEntry(zip, entry, &strm, fd, msg);
  inflateEnd(&strm);
  return ok;
}

int zipReadEntry(ZipArchive* zip, ZipEntryInfo* entry, const char* path) {
  // O_TRUNC: a file already there ends with exactly the entry's bytes.
  // O_NOFOLLOW: a link found there is not followed out of the tree.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0700);
  if (fd == -1) return 0;
  const char* msg;
  int ok = entry->csize ? inflateFully(zip, entry, fd, &msg) : CopyStored(zip, entry, fd);
  if (close(fd) != 0) ok = 0;
  return ok;
}
