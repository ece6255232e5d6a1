// The version test of a Java runtime.
#pragma once

// 1 when version passes the profile's rule: it begins with a supported
// prefix ("1.4.1".."1.4.9", "1.5".."1.9"), or, with a range rule, it lies in
// the range.
int CheckVersion(const char* version);

// 1 when version lies from min to max (max may be null), compared part by
// part as numbers, in either scheme ("1.8.0_392" is 8.0.392, "21.0.1+12" is
// 21.0.1). The maximum bounds only the parts it names: "17" takes 17.0.9.
int CheckVersionRange(const char* version, const char* min, const char* max);

// Compares two version texts as CheckVersionRange reads them: negative, zero
// or positive.
int CompareVersions(const char* a, const char* b);

// 1 when version passes CheckVersion; it is then remembered as the version
// of the runtime at home (AcceptedVersionOf).
int AcceptVersion(const char* home, const char* version);

// The version the test last accepted for the runtime at home (the same
// text), or null: what the launch may rely on of the runtime it chose.
const char* AcceptedVersionOf(const char* home);

// Runs home/bin/java -version and returns the accepted version text (new
// allocation, remembered as AcceptVersion does), or null. The runtime runs from "/" in a process group of its
// own; one that has not ended within the time limit (60 seconds) is refused
// and its group ended, as the signal handlers end it should the launcher be
// ended meanwhile. What a runtime that has ended left running stays, and is
// not waited for.
char* CheckJREVersion(const char* home);

// As CheckJREVersion, but returns the version text the runtime reports
// whether or not it passes, so that a refusal can name it; null when the
// runtime reports none.
char* ReadJREVersion(const char* home);

// For the tests: the bound of one version test in milliseconds, after which
// the runtime is ended and refused; 0 restores the launcher's own bound.
void SetVersionTimeLimit(long milliseconds);
