// The built-in message catalog, looked up through the program's own dynamic
// symbols (entries such as messages_ok, messages_es_ok, messages_ja_ok).
#pragma once

// The text of key in the current locale's language, converted to its code
// set: a new string (never null, maybe empty) that the caller frees.
char* GetLocalizedMessage(const char* key);

// The English text of key as the catalog holds it (UTF-8), whatever the
// locale: a new string (never null, maybe empty) that the caller frees.
char* GetEnglishMessage(const char* key);

// text (UTF-8) converted to the code set of the current locale: a new string
// that the caller frees; empty when the code set cannot hold the text, a copy
// when there is no converter.
char* ConvertToLocale(const char* text);
