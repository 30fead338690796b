#pragma once

#include <cstdint>
#include <string>

#include <caf/atom.hpp>
#include <caf/error.hpp>
#include <caf/make_message.hpp>

/// Free-text errors of the service. Code 1 carries its message as context.
enum class general_error : uint8_t {
  Error = 1,
};

/// Errors of the key operations; they carry no context.
enum class fido_error : uint8_t {
  no_device = 1,
  list_otp_failed = 2,
  no_otp_token = 3,
  get_otp_failed = 4,
  touch_timeout = 5,
  multiple_keys = 6,
  pin_blocked = 7,
  pin_incompatible = 8,
  pin_incorrect = 9,
};

std::string to_string(general_error x);
std::string to_string(fido_error x);

/// The category of an error is the type ID of its enumeration.
constexpr caf::atom_value general_error_category = static_cast<caf::atom_value>(200);
constexpr caf::atom_value fido_error_category = static_cast<caf::atom_value>(216);

namespace caf {
namespace detail {

template <>
struct error_factory<general_error> {
  static constexpr bool specialized = true;
  static constexpr atom_value category = general_error_category;
  template <class... Ts>
  static message context(Ts&&... xs) {
    return make_message(std::forward<Ts>(xs)...);
  }
};

template <>
struct error_factory<fido_error> {
  static constexpr bool specialized = true;
  static constexpr atom_value category = fido_error_category;
  template <class... Ts>
  static message context(Ts&&... xs) {
    return make_message(std::forward<Ts>(xs)...);
  }
};

} // namespace detail
} // namespace caf

/// The one constructor of free-text errors: general_error 1 with a copy of
/// the text as the only element of its context.
caf::error make_general_error(const std::string& text);

/// What a client reports once the key service is gone (the service stopped,
/// its key actor ended or the connection closed): a free-text error with a
/// sentence the user understands, printed like every other one.
caf::error make_service_lost_error();

/// `text` with every control character written visibly (\r, \n and the
/// others that have a letter, the rest as \x1b and the like, DEL included),
/// so that it cannot rewrite the line, terminal or log it is shown in; with
/// `in_quotes`, quotes and backslashes are escaped too, for a text shown
/// between quotes. UTF-8 text keeps its letters, but the C1 controls, the
/// line and paragraph separators and the controls of bidirectional text are
/// written as \u009b, \u2028, \u202e and the like; every byte that is not
/// part of well-formed UTF-8 is written as \xff and the like.
std::string escape_controls(const std::string& text, bool in_quotes = false);

/// The text under which an error is shown to the user and written to logs:
/// "none" for no error; the code's text; the context's elements in
/// parentheses when there is a context. CAF's own errors print as the
/// qualified name of their code ("caf::sec::request_receiver_down").
std::string print_error(const caf::error& err);

/// True when `err` is the fido_error `code` (category and code both match).
bool operator==(const caf::error& err, fido_error code);
bool operator==(fido_error code, const caf::error& err);
bool operator!=(const caf::error& err, fido_error code);
