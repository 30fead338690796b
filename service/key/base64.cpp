/*
 * Converts between bytes and standard base64 text with a small bit accumulator: encoding shifts in
 * 8 bits per byte and takes out 6 per character, and decoding does the reverse. Both decoders
 * share one routine that reports why text was refused through an out-parameter; base64_decode logs
 * that reason and returns a general error, while base64_decode_quietly discards it.
 */
#include "service/key/base64.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/errors.hpp"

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

} // namespace

std::string base64_encode(const std::string& bytes) {
  std::string text;
  // Four characters for each started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  uint32_t bits = 0;
  int pending = 0;
  for (unsigned char byte : bytes) {
    bits = (bits << 8) | byte;
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      text.push_back(alphabet[(bits >> pending) & 0x3F]);
    }
    // Drops the bits already emitted, so only 0, 2 or 4 bits carry over to the next byte.
    bits &= (1u << pending) - 1;
  }
  // Leftover bits fill the top of a last sextet, zero-padded: a single trailing byte gives two
  // characters, then two '=' pad to four.
  if (pending > 0)
    text.push_back(alphabet[(bits << (6 - pending)) & 0x3F]);
  while (text.size() % 4 != 0)
    text.push_back('=');
  return text;
}

namespace {

// Decodes `text`; when it is not base64, empty, with the reason in `why`.
std::optional<std::string> decode(const std::string& text, std::string& why) {
  if (text.empty())
    return std::string{};
  if (text.size() % 4 != 0) {
    why = fmt::format("[base64_decode] len not 4 multipliers. len={}",
                      text.size());
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    if (c == '=')
      break;
    const auto byte = static_cast<unsigned char>(c);
    const int value = sextet(byte);
    if (value < 0) {
      why = fmt::format("[base64_decode] {} is not in b54 table",
                        static_cast<unsigned>(byte));
      return std::nullopt;
    }
    bits = (bits << 6) | static_cast<uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      bytes.push_back(static_cast<char>((bits >> pending) & 0xFF));
    }
    // Keeps only the bits not yet part of a byte; any still held at the end are dropped.
    bits &= (1u << pending) - 1;
  }
  return bytes;
}

} // namespace

caf::expected<std::string> base64_decode(const std::string& text) {
  std::string why;
  auto bytes = decode(text, why);
  if (!bytes) {
    spdlog::error("{}", why);
    return make_general_error("Invalid base64 input.");
  }
  return std::move(*bytes);
}

std::optional<std::string> base64_decode_quietly(const std::string& text) {
  std::string why;
  return decode(text, why);
}
