/*
 * Runs a table of addresses through IsValidEmail and compares each verdict with the expected one.
 * The function judges the text as given, so surrounding blanks have to be removed before the call.
 */
#include "dialogs/email_check.h"

#include <gtest/gtest.h>

namespace {

struct EmailCase {
  // UTF-8 bytes, decoded before the check: \xC3\xA9 reaches it as one accented letter, not as two
  // characters.
  const char* address;
  bool valid;
  // Printed when the case fails, since an address alone does not show which rule it was meant to
  // test.
  const char* why;
};

TEST(IsValidEmail, FollowsTheAddressPattern) {
  const EmailCase cases[] = {
      {"user@example.com", true, "plain address"},
      {"first.last+tag@mail.example.co.uk", true, "plus sign and dots before the at sign"},
      {"a_b-c@x-y.org", true, "underscore and hyphen before, hyphen after"},
      {"a@b.c", true, "shortest form"},
      {"a@b.-x", true, "hyphen and dot allowed inside the part after the dot"},
      {"user@example.com\n", true, "$ also matches before one final newline"},
      {"", false, "empty"},
      {"userexample.com", false, "no at sign"},
      {"user@localhost", false, "no dot after the at sign"},
      {"user@.example.com", false, "nothing between at sign and dot"},
      {"user@example.com.", false, "ends with a dot"},
      {"user@example.com-", false, "ends with a hyphen"},
      {"jos\xC3\xA9@example.com", false, "accented letter before the at sign"},
      {"user@ex\xC3\xA1mple.com", false, "accented letter after the at sign"},
      {"user@exa_mple.com", false, "underscore after the at sign"},
      {"user@@example.com", false, "two at signs"},
      {" user@example.com", false, "leading blank (callers trim)"},
      {"user@example.com\n\n", false, "two final newlines"},
      {"user@example.com\nx", false, "a second line"},
  };
  for (const EmailCase& c : cases) {
    EXPECT_EQ(tw::dialogs::IsValidEmail(QString::fromUtf8(c.address)), c.valid) << c.why << ": " << c.address;
  }
}

}  // namespace
