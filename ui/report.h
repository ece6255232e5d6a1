// Catalog messages written at once: each text is looked up by key, filled,
// written and released.
#pragma once

// Writes the text of key to the standard error stream (an error box in
// window mode), filling its %s conversions with the given texts in order.
void ReportError(const char* key, const char* a = nullptr, const char* b = nullptr,
                 const char* c = nullptr, const char* d = nullptr);

// Shows the text of key as a progress line.
void ShowStatus(const char* key, const char* a = nullptr);
