// The launch sequence from start to exit.
#pragma once

// The whole run; the result is the process's exit status.
int LaunchMain(int argc, char** argv);

#include "archive/zip.h"

// Prepares the cleanup and routes the signals to their handlers, every
// signal blocked while a handler runs. For an application the signals an
// installer ignores keep the disposition they came with, but a hangup, not
// ignored then, is handled.
void InstallSignalHandlers(bool application = false);

// The steps of the launch that application mode shares (launcher/app.h).

// The runtime named on the command line (jreDir, may be null) when it is
// usable, else the result of the full search, which extracts the payload
// runtime into the application home as unzip allows; a new text, or null
// when there is none (reported: when the payload runtime could not be
// extracted, that is the reason told).
char* ChooseRuntime(const char* jreDir, const UnzipOptions& unzip);

// Tells why an extraction failed: what the system would not make or write,
// with its reason in the user's language, or else a damaged installer.
void ReportExtractionFailure(const UnzipOutcome& outcome);
