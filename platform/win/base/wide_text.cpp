/*
 * Converts wchar_t text, one code point per element, to and from UTF-8. Surrogates, values above
 * 0x10FFFF and malformed bytes become U+FFFD. Case folding covers ASCII letters only, for
 * case-insensitive equality and ordering.
 */
#include "win/base/wide_text.hpp"

#include <algorithm>

namespace trivond::win {

namespace {

constexpr char32_t replacement = 0xFFFD;

// A negative wchar_t cast to char32_t becomes a huge value and so fails this test.
bool is_scalar(char32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void append_utf8(std::string& out, char32_t c) {
  if (!is_scalar(c))
    c = replacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

} // namespace

bool is_valid_wide(std::wstring_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](wchar_t c) { return is_scalar(static_cast<char32_t>(c)); });
}

std::string to_utf8(std::wstring_view text) {
  std::string out;
  // The reserve is only a lower bound, since non-ASCII characters take two to four bytes.
  out.reserve(text.size());
  for (wchar_t c : text)
    append_utf8(out, static_cast<char32_t>(c));
  return out;
}

std::wstring from_utf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, min = 0x10000;
    } else {
      out += static_cast<wchar_t>(replacement);
      ++i;
      continue;
    }
    std::size_t j = 1;
    // The loop stops at the end of the input or at a byte that is not a continuation; that byte is
    // not consumed, so decoding restarts there.
    for (; j <= extra && i + j < text.size(); ++j) {
      auto next = static_cast<unsigned char>(text[i + j]);
      if ((next & 0xC0) != 0x80)
        break;
      c = (c << 6) | (next & 0x3F);
    }
    // The min check rejects overlong forms: C0 80 decodes to 0, below 0x80, and yields one U+FFFD
    // for two bytes.
    if (j <= extra || c < min || !is_scalar(c)) {
      out += static_cast<wchar_t>(replacement);
      i += j;
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += j;
  }
  return out;
}

wchar_t fold_case(wchar_t c) {
  // Letters outside A–Z, such as 'É', are left as they are.
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

std::wstring fold_case(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out)
    c = fold_case(c);
  return out;
}

bool iequals(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return fold_case(x) == fold_case(y); });
}

// Uses the same folding as iequals, so a map ordered by ICaseLess treats keys that iequals matches
// as one key.
bool ICaseLess::operator()(const std::wstring& a, const std::wstring& b) const {
  return std::lexicographical_compare(
    a.begin(), a.end(), b.begin(), b.end(),
    [](wchar_t x, wchar_t y) { return fold_case(x) < fold_case(y); });
}

std::size_t bounded_length(const wchar_t* text, std::size_t max) {
  std::size_t n = 0;
  // Stops at the first NUL or after max characters, whichever comes first, so an unterminated
  // buffer is never read past max.
  while (n < max && text[n] != L'\0')
    ++n;
  return n;
}

} // namespace trivond::win
