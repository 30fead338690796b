// Every control character prints escaped inside the text of an error, so
// that a text cannot rewrite the line, terminal or log it is shown in.

#include <string>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "tests/support/test_actor_system.hpp"

namespace {

TEST(ErrorEscapes, EveryControlCharacterIsEscaped) {
  struct {
    std::string text;
    std::string expected;
  } cases[] = {
    {"No OTP token named a\rb", R"(Error("No OTP token named a\rb"))"},
    {"\b\t\n\v\f\r", R"(Error("\b\t\n\v\f\r"))"},
    {"q\"b\\", R"(Error("q\"b\\"))"},
    // The others as two hexadecimal digits: an ANSI sequence shows as text.
    {std::string{"\x00\x01\x1b[2K\x1f\x7f", 8}, R"(Error("\x00\x01\x1b[2K\x1f\x7f"))"},
    {"name\x1b]0;title\x07", R"(Error("name\x1b]0;title\x07"))"},
    // Printable bytes, and those from 0x80 (UTF-8 letters), as they are.
    {"\x20~\xc3\xa9\x80\xff", "Error(\" ~\xc3\xa9\x80\xff\")"},
    // Also in a text that begins with a quote.
    {"\"a\rb\x1b\"", R"(Error("\"a\rb\x1b\""))"},
  };
  for (const auto& c : cases) {
    auto err = make_general_error(c.text);
    EXPECT_EQ(print_error(err), c.expected);
    EXPECT_EQ(test_actor_system().render(err), c.expected);
  }
}

} // namespace
