// The profile's values that the layers below the profile judge: the version
// range by the runtime's rule, the architecture by the runtime's own.
#include "launcher/profile_check.h"

#include "runtime/discovery.h"
#include "runtime/version.h"

namespace {
// The first Java that starts a class in a named module.
const char kFirstModularJava[] = "9";

// A main module starts one main class, from a module path, on a Java that
// has modules; a module path serves only a main module.
bool IsModuleStartSound(const Profile& profile, const char* min) {
  if (profile.mainModule.empty()) return profile.modulePath.empty();
  return profile.mainClass.empty() && !profile.modulePath.empty() && min &&
         CompareVersions(min, kFirstModularJava) >= 0;
}
}  // namespace

bool CheckProfile(const Profile& profile) {
  if (!profile.sound) return false;
  const char* min = profile.javaMinVersion.empty() ? nullptr : profile.javaMinVersion.c_str();
  const char* max = profile.javaMaxVersion.empty() ? nullptr : profile.javaMaxVersion.c_str();
  // A maximum without a minimum has no rule; a range that does not hold its
  // own minimum is empty (or names no version at all).
  if (max && !min) return false;
  if (min && !CheckVersionRange(min, min, max)) return false;
  if (!IsModuleStartSound(profile, min)) return false;
  return profile.javaArch == GetArch();
}
