// The profile's values that the layers below the profile judge: the version
// range by the runtime's rule, the architecture by the runtime's own.
#include "launcher/profile_check.h"

#include <cstring>

#include "profile/profile.h"
#include "runtime/discovery.h"
#include "runtime/version.h"

bool CheckProfile() {
  if (!LoadProfile()) return false;
  const char* min = GetJavaMinVersion();
  const char* max = GetJavaMaxVersion();
  // A maximum without a minimum has no rule; a range that does not hold its
  // own minimum is empty (or names no version at all).
  if (max && !min) return false;
  if (min && !CheckVersionRange(min, min, max)) return false;
  return strcmp(GetProfileJavaArch(), GetArch()) == 0;
}
