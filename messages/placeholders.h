// The printf conversions of a catalog text, which the launcher fills with
// its own arguments: a text that stands in for a built-in one must ask for
// exactly the same, or the launcher would read arguments it never passed.
#pragma once

// 1 when every "%" of text is "%%" or begins a conversion, and text has the
// conversions of original in the same order, each written alike (flags,
// width, precision, length and conversion); else 0. "%%" is no conversion.
// The installer tool applies the same rule; their cases are shared
// (tests/rules/cases.tsv).
int HasSamePlaceholders(const char* text, const char* original);
