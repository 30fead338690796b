#pragma once

#include <cstddef>
#include <string>

/// The length of the well-formed UTF-8 sequence that starts at `at` in
/// `text`, with the code point it encodes in `code`; 0 when the bytes there
/// are no such sequence: a byte that cannot begin one, a sequence cut short
/// or broken by a byte that cannot continue it, an overlong form, a
/// surrogate or a code point above U+10FFFF.
size_t utf8_sequence(const std::string& text, size_t at, char32_t& code);
