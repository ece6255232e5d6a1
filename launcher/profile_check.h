// The launch sequence's check of the launcher's profile.
#pragma once

#include "profile/profile.h"

// Whether profile, as read from an area, is sound and one this launcher can
// run: a version range its version rule reads and that holds its own
// minimum, the architecture it was built for, and a main module only with a
// module path, no main class and a minimum of Java 9 or later. Reports
// nothing.
bool CheckProfile(const Profile& profile);
