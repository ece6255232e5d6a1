// Entries written in chunks: the chunk table of the central extra field,
// held against the entry, and the inflation of one chunk into its place.
#include <errno.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "archive/zip_format.h"
#include "archive/zip_internal.h"

namespace {

// The most compressed bytes a chunk of size bytes can take: deflate stores
// what it cannot compress in blocks of a few bytes' overhead, and the
// flush adds a few more. A table that claims more is not the tool's, and
// the input buffer never holds more than this.
int64_t ChunkBound(int64_t size) { return size + (size >> 10) + 64; }

// The extra block of ID CHUNKS_ID in the central extra field of the entry:
// its bytes and their count, or null when there is none, when the field's
// blocks do not fill it exactly, or when it holds two.
const uint8_t* FindTable(const ZipEntryInfo* entry, size_t* len) {
  const size_t total = LeBytes{entry->extra}.U16(0);
  const uint8_t* field = entry->extra + 2;
  const uint8_t* table = nullptr;
  size_t k = 0;
  while (k + 4 <= total) {
    size_t n = LeBytes{field + k}.U16(2);
    if (k + 4 + n > total) return nullptr;
    if (LeBytes{field + k}.U16(0) == CHUNKS_ID) {
      if (table) return nullptr;
      table = field + k + 4;
      *len = n;
    }
    k += 4 + n;
  }
  return k == total ? table : nullptr;
}

// Reads the n records at table into chunks, each held against the entry:
// offsets rising from 0 within its compressed size, each chunk's compressed
// bytes within what deflate makes of it, sizes of 1 to CHUNK_SIZE bytes
// that add up to the entry's size.
bool ReadTable(const uint8_t* table, size_t n, const ZipEntryInfo* entry, std::vector<ZipChunk>* chunks) {
  int64_t upos = 0;
  for (size_t i = 0; i < n; i++) {
    LeBytes record{table + i * CHUNK_RECORD};
    uint32_t cpos = record.U32(0), size = record.U32(4);
    uint32_t cend = i + 1 < n ? LeBytes{table + (i + 1) * CHUNK_RECORD}.U32(0) : uint32_t(entry->csize);
    if ((i == 0 && cpos != 0) || cpos >= cend || cend > uint32_t(entry->csize)) return false;
    if (size == 0 || size > uint32_t(CHUNK_SIZE) || cend - cpos > ChunkBound(size)) return false;
    chunks->push_back({int32_t(cpos), int32_t(cend - cpos), upos, int32_t(size)});
    upos += size;
  }
  return upos == entry->size;
}

// Reads n bytes at pos of fd, all of them or false.
bool ReadWhole(int fd, int64_t pos, uint8_t* buf, size_t n) {
  for (size_t got = 0; got < n;) {
    ssize_t r = pread(fd, buf + got, n - got, off_t(pos + int64_t(got)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

// Writes n bytes at pos of fd: 0, or the errno of the refusal.
int WriteWhole(int fd, int64_t pos, const uint8_t* buf, size_t n) {
  for (size_t done = 0; done < n;) {
    ssize_t w = pwrite(fd, buf + done, n - done, off_t(pos + int64_t(done)));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : EIO;
    done += size_t(w);
  }
  return 0;
}

}  // namespace

std::vector<ZipChunk> zipEntryChunks(const ZipArchive* zip, int index, const ZipEntryInfo* entry) {
  std::vector<ZipChunk> chunks;
  // The local extra field is never read: the table belongs to the central one.
  if (zip->cells[index].elen == 0 || !entry->extra || entry->csize <= 0 || entry->size <= 0) return chunks;
  size_t len = 0;
  const uint8_t* table = FindTable(entry, &len);
  if (!table || len % CHUNK_RECORD != 0) return chunks;
  size_t n = len / CHUNK_RECORD;
  if (n < 2 || n > size_t(entry->size / CHUNK_SIZE) + 1 || !ReadTable(table, n, entry, &chunks)) chunks.clear();
  return chunks;
}

bool TakeChunkBuffers(ChunkBuffers* buffers) {
  // Room for two bytes after the compressed ones: see WriteChunk.
  if (!buffers->in) buffers->in.reset(static_cast<uint8_t*>(malloc(size_t(ChunkBound(CHUNK_SIZE)) + 2)));
  if (!buffers->out) buffers->out.reset(static_cast<uint8_t*>(malloc(size_t(CHUNK_SIZE))));
  if (!buffers->inflater) buffers->inflater.reset(libdeflate_alloc_decompressor());
  return buffers->in && buffers->out && buffers->inflater;
}

void ChunkBuffers::Release::operator()(libdeflate_decompressor* inflater) const {
  libdeflate_free_decompressor(inflater);
}

Written WriteChunk(const EntryData& data, const ZipChunk& chunk, bool last, int fd, ChunkBuffers* buffers,
                   uint32_t* crc, int* error) {
  uint8_t* in = buffers->in.get();
  uint8_t* out = buffers->out.get();
  size_t n = size_t(chunk.clen);
  if (!ReadWhole(data.fd, int64_t(data.pos) + chunk.cpos, in, n)) return Written::kBadData;
  // Every chunk but the last ends with the empty stored block of a full
  // flush and no final block: an empty final block (fixed codes, end of
  // block at once) lets the inflater end there.
  if (!last) {
    in[n++] = 0x03;
    in[n++] = 0x00;
  }
  size_t used = 0, made = 0;
  libdeflate_result rc = libdeflate_deflate_decompress_ex(buffers->inflater.get(), in, n, out,
                                                          size_t(chunk.size), &used, &made);
  if (rc != LIBDEFLATE_SUCCESS || used != n || made != size_t(chunk.size)) return Written::kBadData;
  *crc = libdeflate_crc32(0, out, made);
  if ((*error = WriteWhole(fd, chunk.upos, out, made)) != 0) return Written::kOutputFailed;
  return Written::kWhole;
}

bool ChunksMakeEntry(const EntryData& data, const std::vector<ZipChunk>& chunks, const std::vector<uint32_t>& crcs) {
  uLong crc = crcs[0];
  for (size_t i = 1; i < chunks.size(); i++) crc = crc32_combine(crc, crcs[i], chunks[i].size);
  return uint32_t(crc) == data.crc;
}
