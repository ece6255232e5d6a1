// The ZIP records as the reader sees them: their signatures, lengths and
// field offsets, and the format's constants.
#pragma once
#include <cstdint>

// End-of-central-directory record: 22 bytes and the archive comment.
constexpr uint32_t ENDSIG = 0x06054b50;
constexpr int ENDHDR = 22;
constexpr int ENDTOT = 10;  // total number of entries
constexpr int ENDSIZ = 12;  // size of the central directory
constexpr int ENDOFF = 16;  // offset of the central directory from the archive's start
constexpr int ENDCOM = 20;  // comment length

// The END record begins within this many bytes of the end of the file.
constexpr int END_MAXLEN = 0xFFFF;

// Central directory header: 46 bytes, then name, extra field and comment.
constexpr uint32_t CENSIG = 0x02014b50;
constexpr int CENHDR = 46;
constexpr int CENVEM = 4;   // version made by; its high byte names the maker's host
constexpr int CENFLG = 8;   // general-purpose flags; bit 0 marks encryption
constexpr int CENHOW = 10;  // compression method
constexpr int CENCRC = 16;
constexpr int CENSIZ = 20;  // compressed size
constexpr int CENLEN = 24;  // uncompressed size
constexpr int CENNAM = 28;
constexpr int CENEXT = 30;
constexpr int CENCOM = 32;
constexpr int CENATX = 38;  // external attributes; a Unix host's mode in the high half
constexpr int CENOFF = 42;  // local header offset from the archive's start

// Local file header: 30 bytes, then name and extra field, then the data.
constexpr uint32_t LOCSIG = 0x04034b50;
constexpr int LOCHDR = 30;
constexpr int LOCFLG = 6;   // general-purpose flags
constexpr int LOCTIM = 10;  // time (low half) and date (high half)
constexpr int LOCNAM = 26;
constexpr int LOCEXT = 28;

// Bit 11 of the general-purpose flags: the name is UTF-8, else CP437.
constexpr int UTF8NAME = 0x800;

// The "version made by" host of an entry whose external attributes hold
// Unix permission bits.
constexpr int UNIX_HOST = 3;

constexpr int STORED = 0;
constexpr int DEFLATED = 8;

// Cell indexes are 16 bits and 0xFFFF ends a chain.
constexpr uint16_t ZIP_ENDCHAIN = 0xFFFF;
constexpr int32_t ZIP_MAXENTRIES = 0xFFFE;

// The chunk table of a large deflated entry, which the installer tool
// writes in the central header's extra field only (never in the local
// header): an extra block of ID CHUNKS_ID (in the range left to private
// use) holding, per chunk, the compressed offset of the chunk from the
// entry's first data byte and the chunk's uncompressed size, 4 bytes each,
// little-endian. The entry's data stays one ordinary deflate stream; the
// tool ends every chunk but the last with a full flush, so that each chunk
// begins on a byte boundary and refers to no byte before it: the chunks
// inflate on their own, in any order. The tool cuts a chunk every
// CHUNK_SIZE bytes of input, and only in entries of CHUNKED_FROM bytes and
// more.
constexpr uint16_t CHUNKS_ID = 0x6B63;  // "ck"
constexpr int CHUNK_RECORD = 8;
constexpr int32_t CHUNK_SIZE = 1 << 20;
constexpr int32_t CHUNKED_FROM = 4 << 20;
