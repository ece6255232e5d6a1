// Test fixtures of the profile: areas made from records, as the installer
// tool writes them, to load with LoadProfileFrom.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "profile/profile_area.h"

inline void Put32(std::string* area, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) (*area)[at + size_t(i)] = char(value >> (8 * i));
}

// An area of the launcher's size holding records, its checksum by zlib.
inline std::string AreaOf(const std::string& records) {
  std::string area(kProfileAreaSize, '\0');
  area.replace(0, 8, "SETUPPRF");
  Put32(&area, 8, 1);
  Put32(&area, 12, uint32_t(records.size()));
  Put32(&area, 16, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(records.data()), uInt(records.size()))));
  area.replace(20, records.size(), records);
  return area;
}
