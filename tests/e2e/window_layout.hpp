#pragma once

#include "tests/e2e/virtual_screen.hpp"

// Where the controls of TrivondM7's pages lie in its window, as the program
// lays them out on the test's display (no window manager, the window at the
// top left corner, its default fonts). The pages keep their controls at a
// fixed distance from the window's top and left edges; the window's width
// changes with the pages it has shown, so controls on the right are placed
// from its right edge.
namespace window_layout {

/// The "Token" menu of the menu bar: "Display OTP", then "Set PIN" or
/// "Change PIN".
inline Point token_menu() {
  return {28, 10};
}

// The OTP page.

/// The record selector, near its left end.
inline Point record_selector() {
  return {100, 110};
}

inline Point copy_button(Size window) {
  return {window.width - 83, 154};
}

/// The inside of the countdown bar.
inline Area countdown(Size window) {
  return {66, 189, window.width - 132, 18};
}

/// The page's message line.
inline Area otp_message(Size window) {
  return {63, 222, window.width - 126, 50};
}

// The PIN page: "Old PIN" (when a PIN is set), "New PIN", "Confirm New PIN",
// the button, the message.

/// The text field in row `row` (0 the first shown), near its left end.
inline Point pin_field(int row) {
  return {100, 55 + 31 * row};
}

/// The page's message line, below the button; `old_pin_shown` when the
/// page changes a PIN rather than setting the first one.
inline Area pin_message(Size window, bool old_pin_shown) {
  return {65, old_pin_shown ? 172 : 141, window.width - 130, 50};
}

} // namespace window_layout
