// STUB: replaced by the ZIP reader.
#include "archive/zip.h"
ZipArchive* zfiles = nullptr;
ZipArchive* zipOpenGeneric(const char*, int* code, int, int64_t) { if (code) *code = -4; return nullptr; }
ZipArchive* zipOpen(const char* path, int* code) { return zipOpenGeneric(path, code, 0, 0); }
void zipClose(ZipArchive*) {}
ZipEntryInfo* zipGetNextEntry(ZipArchive*, int) { return nullptr; }
ZipEntryInfo* zipGetEntry(ZipArchive*, const char*) { return nullptr; }
ZipEntryInfo* zipFindEntry(ZipArchive*, const char*, int32_t*, int32_t*) { return nullptr; }
void zipFreeEntry(ZipArchive*, ZipEntryInfo*) {}
int32_t zipRead(ZipArchive*, ZipEntryInfo*, int32_t, void*, int32_t) { return -1; }
int inflateFully(ZipArchive*, ZipEntryInfo*, int, const char**) { return 0; }
int zipReadEntry(ZipArchive*, ZipEntryInfo*, const char*) { return 0; }
int UnzipFiles(ZipArchive*, const char*, const char*) { return 0; }
