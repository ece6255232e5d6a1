// The launch sequence's check of the launcher's own profile area.
#pragma once

// Whether the profile area is sound and names a profile this launcher can
// run: a version range its version rule reads and that holds its own
// minimum, and the architecture it was built for. Reports nothing.
bool CheckProfile();
