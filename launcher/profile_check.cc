// The profile's values that the layers below the profile judge: the version
// range by the runtime's rule, the architecture by the runtime's own.
#include "launcher/profile_check.h"

#include "runtime/discovery.h"
#include "runtime/version.h"

bool CheckProfile(const Profile& profile) {
  if (!profile.sound) return false;
  const std::string& min = profile.javaMinVersion;
  const std::string& max = profile.javaMaxVersion;
  // A maximum without a minimum has no rule; a range that does not hold its
  // own minimum is empty (or names no version at all).
  if (!max.empty() && min.empty()) return false;
  if (!min.empty() && !CheckVersionRange(min.c_str(), min.c_str(), max.empty() ? nullptr : max.c_str()))
    return false;
  return profile.javaArch == GetArch();
}
