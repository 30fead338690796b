#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/x_display.hpp"

typedef struct _XDisplay Display;

/// A point of a window, in pixels from its top left corner.
struct Point {
  int x = 0;
  int y = 0;
};

/// A rectangle of a window.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

/// The virtual X display of an end-to-end test, and what the test does on
/// it as a user would: find a window, click, type, press keys, read the
/// clipboard, look at a part of a window, take a screenshot. Every action
/// that fails throws std::runtime_error, which fails the test.
class VirtualScreen {
public:
  VirtualScreen();
  ~VirtualScreen();

  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  /// Waits, at most `limit`, for a visible window whose title begins with
  /// `title`.
  unsigned long wait_for_window(const std::string& title, std::chrono::milliseconds limit) const;
  /// Gives the window the keyboard focus.
  void focus(unsigned long window) const;
  Size size(unsigned long window) const;

  void click(unsigned long window, Point at) const;
  /// Types `text` into the window that has the focus.
  void type(const std::string& text) const;
  /// Presses the keys one after the other (xdotool names: "Return", "Tab",
  /// "ctrl+a").
  void press(const std::vector<std::string>& keys) const;

  /// Makes the clipboard empty: it has no owner until a program copies.
  void clear_clipboard() const;
  /// The clipboard's text; nothing while no program holds a text there.
  std::optional<std::string> clipboard() const;

  /// The pixels of `area` of the window, for telling whether that part has
  /// changed; empty when the area does not lie within the window.
  std::string pixels(unsigned long window, Area area) const;

  /// Saves a picture of the whole screen as a PNG file.
  void save_screenshot(const std::filesystem::path& file) const;

  /// Asks the window to close, as a window manager's close button does.
  void close(unsigned long window) const;

private:
  void xdotool(std::vector<std::string> args) const;

  XDisplay x_;
  Display* display_ = nullptr;
};
