// Test fixtures of the profile: areas made from records, as the installer
// tool writes them, to read with ReadProfile, and the current profile set for
// a scope.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "profile/profile.h"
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

// records with key's value replaced; key must be among them.
inline std::string WithRecord(std::string records, const std::string& key, const std::string& value) {
  size_t at = records.compare(0, key.size() + 1, key + "=") == 0 ? 0 : records.find("\n" + key + "=") + 1;
  size_t end = records.find('\n', at);
  return records.replace(at, end - at, key + "=" + value);
}

// The records of this launcher's own area (the build's default profile).
inline std::string DefaultRecords() {
  unsigned char* area = CopyOwnProfileArea();
  uint32_t length = 0;
  for (int i = 0; i < 4; i++) length |= uint32_t(area[12 + i]) << (8 * i);
  std::string records(reinterpret_cast<const char*>(area) + 20, length);
  free(area);
  return records;
}

// The default records with key's value replaced.
inline std::string DefaultRecordsWith(const std::string& key, const std::string& value) {
  return WithRecord(DefaultRecords(), key, value);
}

// The profile read from area (sound or not).
inline Profile ProfileOf(const std::string& area) {
  Profile profile;
  ReadProfile(reinterpret_cast<const unsigned char*>(area.data()), area.size(), &profile);
  return profile;
}

// Makes a profile the current one until the scope ends, then the one before.
class ScopedProfile {
 public:
  explicit ScopedProfile(const Profile& profile) : before_(CurrentProfile()) {
    SetProfileForTest(profile);
  }
  ~ScopedProfile() { SetProfileForTest(before_); }
  ScopedProfile(const ScopedProfile&) = delete;
  ScopedProfile& operator=(const ScopedProfile&) = delete;

 private:
  Profile before_;
};
