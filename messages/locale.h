// The process locale, the catalog's locale tag and multibyte-safe searches.
#pragma once

// The cached locale tag ("ja_JP", "es_ES", "en"); the first call fixes the
// process locale from the environment. Never freed by callers.
const char* GetLocale();

// Forgets the cached tag after the process locale was forced to "C"; the next
// GetLocale computes a tag that suits the locale then in force.
void DiscardLocale();

// With keep, a UTF-8 locale (es_ES.UTF-8, C.UTF-8) stays the process locale,
// and texts are converted to UTF-8; off (the start) replaces it by its base
// locale. A change makes the next GetLocale fix the locale again from the
// environment, so tags returned before it must not be used after it.
void SetKeepUtf8Locale(int keep);

// Non-zero when a character of the current locale begins at offset in text.
int IsMultiByteChar(const char* text, int offset);

// First / last byte equal to c that begins a character; null when none or
// text is null. _strrchr finds the terminator for c == 0.
char* _strchr(const char* text, int c);
char* _strrchr(const char* text, int c);
