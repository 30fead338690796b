/*
 * Encodes bytes as padded base64 and decodes it back by streaming bits through an accumulator.
 * Encoding adds eight bits at a time and takes out six-bit groups; decoding does the reverse.
 * Decoding stops at the first '=' and reports faults through an optional out-parameter.
 */
#include "platform/qv_interface/base64.hpp"

#include <cstdint>

namespace {

constexpr char alphabet[] =
  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// The 6-bit value of an alphabet character, or -1.
int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

/// Gives no text, and the reason to a caller that asked for it.
std::nullopt_t fail(Base64Fault* fault, Base64Fault::Kind kind, size_t value) {
  if (fault != nullptr)
    *fault = Base64Fault{kind, value};
  return std::nullopt;
}

} // namespace

std::string base64_encode(const std::string& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  uint32_t bits = 0;
  int pending = 0;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    bits = (bits << 8) | byte;
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      text.push_back(alphabet[(bits >> pending) & 0x3F]);
    }
    // Masking keeps only the unused low bits, at most 5, so after the next shift by 8 the
    // accumulator holds at most 13 bits.
    bits &= (1u << pending) - 1;
  }
  // Leftover bits are moved to the top of a final group. For example, "M" (0x4D) gives 'T' from
  // its top six bits, then its last 2 bits shifted up by 4 give 'Q', and padding makes "TQ==".
  if (pending > 0)
    text.push_back(alphabet[(bits << (6 - pending)) & 0x3F]);
  while (text.size() % 4 != 0)
    text.push_back('=');
  return text;
}

std::optional<std::string> base64_to_bytes(const std::string& text,
                                           Base64Fault* fault) {
  if (text.empty())
    return std::string{};
  if (text.size() % 4 != 0)
    return fail(fault, Base64Fault::Kind::bad_length, text.size());
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    // With "TQ==" only 12 bits arrive before the '=': one byte, 0x4D, comes out and the 4
    // remaining bits are dropped.
    if (c == '=')
      break;
    const auto byte = static_cast<unsigned char>(c);
    const int value = sextet(byte);
    if (value < 0)
      return fail(fault, Base64Fault::Kind::bad_byte, byte);
    bits = (bits << 6) | static_cast<uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      bytes.push_back(static_cast<char>((bits >> pending) & 0xFF));
    }
    bits &= (1u << pending) - 1;
  }
  return bytes;
}
