// The profile area: a section of fixed size in the launcher's own file that
// holds the product profile as text records. The build fills it with the
// default profile; the installer tool rewrites it in the file it makes, so one
// built launcher serves every product. Its bytes come from outside: they are
// read with every bound and the checksum checked, and never trusted.
//
// Layout, every number little-endian:
//   offset  size  field
//   0       8     magic "SETUPPRF"
//   8       4     layout version, 1
//   12      4     n, the byte count of the records
//   16      4     CRC-32 of the records (the one zlib computes)
//   20      n     records, each "key=value\n": the key of [a-z0-9_.] only, the
//                 value UTF-8 without NUL, in which "\\" stands for a backslash
//                 and "\n" for a newline (no other escape)
//   20+n    rest  zero bytes to the end of the area
#pragma once
#include <cstddef>

// The size of the area: room for long texts, such as a product's messages.
constexpr size_t kProfileAreaSize = 65536;

// The name of the section, which the installer tool looks for.
#define SETUP_PROFILE_SECTION ".setup_profile"

// Receives one record with the context ReadProfileArea was given: key and
// value unescaped, texts that last only for the call. Returns 1 to go on, 0
// to refuse the record.
typedef int (*ProfileRecordReader)(void* context, const char* key, const char* value);

// Reads the area held in bytes[0..size): 1 when its header, checksum and
// padding are sound and every record is well formed and accepted by read;
// else 0, the records before the fault having been passed to read.
int ReadProfileArea(const unsigned char* bytes, size_t size, ProfileRecordReader read, void* context);

// A copy of this launcher's own area as its file holds it, kProfileAreaSize
// bytes in a new allocation the caller frees.
unsigned char* CopyOwnProfileArea();

// A copy of the build's default area, which every launcher holds before the
// installer tool rewrites it: kProfileAreaSize bytes in a new allocation the
// caller frees.
unsigned char* CopyDefaultProfileArea();
