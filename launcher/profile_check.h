// The launch sequence's check of the launcher's profile.
#pragma once

#include "profile/profile.h"

// Whether profile, as read from an area, is sound and one this launcher can
// run: a version range its version rule reads and that holds its own
// minimum, and the architecture it was built for. Reports nothing.
bool CheckProfile(const Profile& profile);
