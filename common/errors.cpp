#include "common/errors.hpp"

#include <caf/deep_to_string.hpp>
#include <caf/message.hpp>
#include <caf/exit_reason.hpp>
#include <caf/sec.hpp>

#include "common/utf8.hpp"

std::string to_string(general_error x) {
  return x == general_error::Error ? "Error" : "unknown general_error";
}

std::string to_string(fido_error x) {
  switch (x) {
    case fido_error::no_device:
      return "No device detected.";
    case fido_error::list_otp_failed:
      return "Failed to list OTP tokens from the device.";
    case fido_error::no_otp_token:
      return "No OTP tokens on the device.";
    case fido_error::get_otp_failed:
      return "Failed to get OTP value.";
    case fido_error::touch_timeout:
      return "Device was not touched. Timed out..";
    case fido_error::multiple_keys:
      return "More than one FIDO key are inserted";
    case fido_error::pin_blocked:
      return "Wrong PIN too many times. Replug the device please.";
    case fido_error::pin_incompatible:
      return "PIN incompatible. PIN can only be set by Korvane tools not other "
             "tools.";
    case fido_error::pin_incorrect:
      return "PIN is incorrect.";
  }
  return "unknown general_error";
}

caf::error make_general_error(const std::string& text) {
  return caf::make_error(general_error::Error, std::string{text});
}

caf::error make_service_lost_error() {
  return make_general_error("The connection to the key service was lost.");
}

namespace {

std::string code_text(const caf::error& err) {
  auto category = err.category();
  if (category == general_error_category)
    return to_string(static_cast<general_error>(err.code()));
  if (category == fido_error_category)
    return to_string(static_cast<fido_error>(err.code()));
  if (category == caf::atom("system"))
    return "caf::sec::" + to_string(static_cast<caf::sec>(err.code()));
  if (category == caf::atom("exit"))
    return "caf::exit_reason::"
           + to_string(static_cast<caf::exit_reason>(err.code()));
  return to_string(category) + "::" + std::to_string(err.code());
}

// `value` as `prefix` and `digits` lowercase hexadecimal digits: "\\x1b".
void append_hex(std::string& out, const char* prefix, char32_t value,
                int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += hex[(value >> shift) & 0xf];
}

// The code points past ASCII that move, hide or reorder text where it is
// shown: the C1 controls (U+009B alone starts a terminal sequence), the
// line and paragraph separators, which editors and viewers break lines at,
// and the marks, embeddings, overrides and isolates of bidirectional text,
// which show what follows them in another order than it was written.
bool is_unicode_control(char32_t code) {
  return (code >= 0x80 && code <= 0x9f) || code == 0x61c || code == 0x200e
         || code == 0x200f || code == 0x2028 || code == 0x2029
         || (code >= 0x202a && code <= 0x202e)
         || (code >= 0x2066 && code <= 0x2069);
}

// A string of an error's context, quoted. CAF 0.17 escapes only tab,
// newline, quote and backslash; here every control character is written
// visibly too, so that a record name cannot rewrite the line, terminal or log
// it is shown in.
std::string quoted(const std::string& text) {
  return '"' + escape_controls(text, true) + '"';
}

} // namespace

std::string escape_controls(const std::string& text, bool in_quotes) {
  std::string result;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      char32_t code = 0;
      const size_t length = utf8_sequence(text, at, code);
      if (length == 0) {
        // Not UTF-8: this byte alone, visibly; what follows is read anew.
        append_hex(result, "\\x", byte, 2);
        ++at;
      } else if (is_unicode_control(code)) {
        append_hex(result, "\\u", code, 4);
        at += length;
      } else {
        result.append(text, at, length);
        at += length;
      }
      continue;
    }
    ++at;
    switch (c) {
      case '\b':
        result += "\\b";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\v':
        result += "\\v";
        break;
      case '\f':
        result += "\\f";
        break;
      case '\r':
        result += "\\r";
        break;
      case '"':
      case '\\':
        if (in_quotes)
          result += '\\';
        result += c;
        break;
      default:
        if (byte < 0x20 || byte == 0x7f)
          append_hex(result, "\\x", byte, 2);
        else
          result += c;
    }
  }
  return result;
}

std::string print_error(const caf::error& err) {
  if (!err)
    return "none";
  auto result = code_text(err);
  const auto& context = err.context();
  if (!context.empty()) {
    result += '(';
    for (size_t i = 0; i < context.size(); ++i) {
      if (i > 0)
        result += ", ";
      if (context.match_element<std::string>(i))
        result += quoted(context.get_as<std::string>(i));
      else
        result += context.cvals()->stringify(i);
    }
    result += ')';
  }
  return result;
}

bool operator==(const caf::error& err, fido_error code) {
  return err && err.category() == fido_error_category
         && err.code() == static_cast<uint8_t>(code);
}

bool operator==(fido_error code, const caf::error& err) {
  return err == code;
}

bool operator!=(const caf::error& err, fido_error code) {
  return !(err == code);
}
