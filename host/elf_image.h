// The extent of an ELF executable's own image, to tell bytes appended to it.
#pragma once
#include <cstdint>

// The file offset where the ELF image held in the file at path ends: the
// furthest of its header, program and section header tables, segments and
// sections. -1 when the file cannot be read or is not ELF.
int64_t ElfImageEnd(const char* path);

// 1 when the file at path carries bytes behind its ELF image, else 0.
int HasBytesBehindImage(const char* path);
