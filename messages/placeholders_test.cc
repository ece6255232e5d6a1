#include "messages/placeholders.h"

#include <gtest/gtest.h>

namespace {

TEST(HasSamePlaceholders, ComparesEachConversionAsWritten) {
  struct Case {
    const char* text;
    const char* original;
    int same;
  } cases[] = {
      {"Fehler: '%s'.\n", "Error: '%s'.\n", 1},
      {"no placeholders", "none either", 1},
      {"%s bytes of %s in %s", "In '%s': %s bytes, %s free", 1},
      {"100%% sure: %s", "%s", 1},  // "%%" is no conversion
      {"%%", "", 1},
      {"%-5d and %.3s", "%-5d or %.3s", 1},
      {"%lu %hhx %*d", "%lu %hhx %*d", 1},
      {"", "%s", 0},                    // fewer
      {"%s %s", "%s", 0},               // more
      {"%d", "%s", 0},                  // another kind
      {"%s %d", "%d %s", 0},            // another order
      {"%5s", "%s", 0},                 // a width
      {"%-s", "%s", 0},                 // a flag
      {"%.2s", "%s", 0},                // a precision
      {"%ls", "%s", 0},                 // a length
      {"%*s", "%s", 0},                 // a width read from the arguments
      {"%1$s", "%s", 0},                // a position
      {"50% done", "done", 0},          // "% d" is a conversion
      {"100%", "", 0},                  // a "%" that begins nothing
      {"%y", "", 0},                    // an unknown conversion
      {"%s %", "%s", 0},
      {"%s%%s", "%s%s", 0},
      {"%s", "%y", 0},                  // nothing matches what begins no conversion
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasSamePlaceholders(c.text, c.original), c.same) << '"' << c.text << "\" for \"" << c.original << '"';
  }
}

}  // namespace
