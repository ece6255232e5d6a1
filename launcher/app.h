// Application mode: the payload run as an application from its tree in the
// user's cache (host/app_cache.h), extracted by the first run, with Java in
// the launcher's place.
#pragma once

#include <string>

#include "archive/zip.h"

// The launcher's own entry in the payload, which the digest leaves out.
extern const char kLauncherEntry[];

// The payload's digest: the profile's, else computed from the archive (a
// launcher the tool did not stamp). False without a payload.
bool PayloadDigest(std::string* digest);

// Runs the application from the cache with the arguments as typed, as
// unzip allows: false when the cache cannot serve (the caller runs it from
// a work directory instead); else true with *status the run's when the
// launcher could not become Java (reported). A run that becomes Java does
// not return.
bool RunFromCache(int argc, char** argv, const UnzipOptions& unzip, int* status);
