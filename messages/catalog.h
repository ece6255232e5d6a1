// The built-in message catalog, looked up through the program's own dynamic
// symbols (entries such as messages_ok, messages_es_ok, messages_ja_ok), and
// the product's texts that replace some of it. Each text an entry holds of its
// own is exported as data too (catalog_en_ok, catalog_es_ok, ...), where the
// installer tool reads the catalog from the launcher file.
#pragma once

// The text of key in the current locale's language, converted to its code
// set: a new string (never null, maybe empty) that the caller frees.
char* GetLocalizedMessage(const char* key);

// The English text of key as the catalog holds it (UTF-8), whatever the
// locale: a new string (never null, maybe empty) that the caller frees.
char* GetEnglishMessage(const char* key);

// A product's texts: the text that replaces key's in language ("en", "es" or
// "ja"), or null for the built-in one.
typedef const char* (*CatalogOverrides)(const char* language, const char* key);

// Makes GetLocalizedMessage ask lookup first, in the language in force (the
// locale's when the catalog has it, else English); null for the built-in
// texts only. The texts lookup returns must last until it is replaced.
void SetCatalogOverrides(CatalogOverrides lookup);

// 1 when the catalog has a text for key in language ("en", "es" or "ja") and
// text has its placeholders (messages/placeholders.h), so that text may
// replace it; else 0.
int CanReplaceMessage(const char* language, const char* key, const char* text);

// text (UTF-8) converted to the code set of the current locale: a new string
// that the caller frees, where each character the code set cannot hold (or a
// byte that is no UTF-8) is "?"; a copy when there is no converter. For a
// product's texts: the catalog's own ones are empty where they cannot be held.
char* ConvertToLocale(const char* text);

// With on, lookups take the reviewed texts first (entries
// messages_modern_es_ok, messages_modern_ja_ok, and messages_modern_<key>
// for the English texts that have one), whose placeholders are the English
// text's; off (the start) keeps the catalog's texts alone.
void SetModernTexts(int on);

// 1 while the reviewed texts are taken: they also promise that a progress
// line tells only what is done.
int IsModernTexts();
