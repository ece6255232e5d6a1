// The end user's verbs, taken as the first argument by an application and
// by a launcher with a version range: they tell of the payload, or unpack
// it, before any lock, work directory or runtime choice, and take no other
// option.
#pragma once

// Runs the verb argv[0] names (argv without the program name) when this
// launcher takes verbs: true with *status the run's (0, or 1 with the fault
// reported on standard error); false when argv[0] is no verb of its, and
// the launch goes on.
bool RunSetupVerb(int argc, char** argv, int* status);
