/*
 * Decodes RFC 4648 base32 into bytes by feeding five bits per character into an accumulator and
 * emitting each whole byte. Trailing '=' padding is dropped first, and lengths that leave a
 * partial byte are refused.
 */
#include "platform/qvkey/base32.hpp"

#include <cstdint>

namespace {

int quintet(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a';
  if (c >= '2' && c <= '7')
    return c - '2' + 26;
  return -1;
}

} // namespace

std::optional<std::string> base32_decode(const std::string& text) {
  std::string body = text;
  while (!body.empty() && body.back() == '=')
    body.pop_back();
  // 8 characters carry 5 bytes; a final group of 1, 3 or 6 characters
  // carries no whole number of bytes.
  const size_t tail = body.size() % 8;
  if (tail == 1 || tail == 3 || tail == 6)
    return std::nullopt;
  std::string bytes;
  uint32_t bits = 0;
  int pending = 0;
  for (char c : body) {
    const int value = quintet(c);
    if (value < 0)
      return std::nullopt;
    // For example, "MY" gives 12 and 24, which make 10 bits; one byte, 0x66, is emitted, and the 2
    // leftover bits are dropped at the end.
    bits = (bits << 5) | static_cast<uint32_t>(value);
    pending += 5;
    if (pending >= 8) {
      pending -= 8;
      bytes.push_back(static_cast<char>((bits >> pending) & 0xFF));
    }
    // Only the bits not yet emitted are kept, so `bits` never holds more than 12 bits between
    // characters.
    bits &= (1u << pending) - 1;
  }
  return bytes;
}
