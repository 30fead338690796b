// Every control character prints escaped inside the text of an error, those
// of Unicode too, and every byte that is not UTF-8, so that a text cannot
// rewrite or reorder the line, terminal or log it is shown in.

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
    // Printable bytes, and the letters of UTF-8 text (of two, three and four
    // bytes, up to the last code point), as they are.
    {"\x20~\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x91\xf4\x8f\xbf\xbf",
     "Error(\" ~\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x91\xf4\x8f\xbf\xbf\")"},
    // The C1 controls (U+009B opens a terminal sequence as ESC [ does), but
    // not the no-break space after them.
    {"\xc2\x9b" "2J\xc2\x80\xc2\x9f\xc2\xa0", "Error(\"\\u009b2J\\u0080\\u009f\xc2\xa0\")"},
    // Line and paragraph separators.
    {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", R"(Error("a\u2028b\u2029c"))"},
    // Bidirectional controls: marks, embeddings, overrides and isolates.
    {"invoice\xe2\x80\xae" "fdp.exe", R"(Error("invoice\u202efdp.exe"))"},
    {"\xe2\x81\xa6" "x\xe2\x81\xa9\xe2\x81\xa7\xe2\x81\xa8", R"(Error("\u2066x\u2069\u2067\u2068"))"},
    {"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xad",
     R"(Error("\u061c\u200e\u200f\u202a\u202d"))"},
    // Bytes that are no UTF-8 each as two hexadecimal digits, and what
    // follows them escaped as ever: a lone continuation byte, bytes that
    // begin nothing, a sequence cut short by a quote or a control, an
    // overlong newline and U+009B, a surrogate, a code point past U+10FFFF.
    {"\x80\xff\xfe", R"(Error("\x80\xff\xfe"))"},
    {"\xe2\x80\"\x1b", R"(Error("\xe2\x80\"\x1b"))"},
    {"\xf0\x9f\x94\n", R"(Error("\xf0\x9f\x94\n"))"},
    {"\xc0\x8a\xe0\x82\x9b", R"(Error("\xc0\x8a\xe0\x82\x9b"))"},
    {"\xed\xa0\x80\xf4\x90\x80\x80", R"(Error("\xed\xa0\x80\xf4\x90\x80\x80"))"},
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
