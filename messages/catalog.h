// The built-in message catalog, looked up through the program's own dynamic
// symbols (entries such as messages_ok, messages_es_ok, messages_ja_ok).
#pragma once

// The text of key in the current locale's language, converted to its code
// set: a new string (never null, maybe empty) that the caller frees.
char* GetLocalizedMessage(const char* key);

// The English text of key as the catalog holds it (UTF-8), whatever the
// locale: a new string (never null, maybe empty) that the caller frees.
char* GetEnglishMessage(const char* key);

// With on, Spanish and Japanese lookups take the reviewed texts first
// (entries messages_modern_es_ok, messages_modern_ja_ok), whose placeholders
// are the English text's; off (the start) keeps the catalog's texts alone.
void SetModernTexts(int on);
