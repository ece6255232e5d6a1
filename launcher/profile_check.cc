// The profile's values that the layers below the profile judge: the version
// range by the runtime's rule, the architecture by the runtime's own.
#include "launcher/profile_check.h"

#include "runtime/discovery.h"
#include "runtime/version.h"

bool CheckProfile(const Profile& profile) {
  if (!profile.sound) return false;
  const char* min = profile.javaMinVersion.empty() ? nullptr : profile.javaMinVersion.c_str();
  const char* max = profile.javaMaxVersion.empty() ? nullptr : profile.javaMaxVersion.c_str();
  // A maximum without a minimum has no rule; a range that does not hold its
  // own minimum is empty (or names no version at all).
  if (max && !min) return false;
  if (min && !CheckVersionRange(min, min, max)) return false;
  return profile.javaArch == GetArch();
}
