// Every control character that has a letter escape prints escaped inside the
// text of an error, so that a text cannot rewrite the line it is shown on.

#include <string>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "tests/support/test_actor_system.hpp"

namespace {

TEST(ErrorEscapes, EveryNamedControlCharacterIsEscaped) {
  struct {
    std::string text;
    std::string expected;
  } cases[] = {
    {"No OTP token named a\rb", R"(Error("No OTP token named a\rb"))"},
    {"\b\t\n\v\f\r", R"(Error("\b\t\n\v\f\r"))"},
    {"q\"b\\", R"(Error("q\"b\\"))"},
    // Other bytes are written as they are.
    {std::string{"\x01\x1b\x7f\xc3\xa9", 5}, "Error(\"\x01\x1b\x7f\xc3\xa9\")"},
    // A text that begins with a quote counts as quoted already.
    {"\"a\rb\"", "Error(\"a\rb\")"},
  };
  for (const auto& c : cases) {
    auto err = make_general_error(c.text);
    EXPECT_EQ(print_error(err), c.expected);
    EXPECT_EQ(test_actor_system().render(err), c.expected);
  }
}

} // namespace
