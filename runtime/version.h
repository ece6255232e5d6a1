// The version test of a Java runtime.
#pragma once

// 1 when version begins with a supported prefix ("1.4.1".."1.4.9", "1.5".."1.9").
int CheckVersion(const char* version);

// Runs home/bin/java -version and returns the accepted version text (new
// allocation), or null.
char* CheckJREVersion(const char* home);
