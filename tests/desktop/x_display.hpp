#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

/// A virtual X display (Xvfb) for a test that drives a real program's
/// window, with the few window operations such a test needs. It becomes the
/// DISPLAY of this process, and so of the programs that the test starts.
/// The display ends with the object.
class XDisplay {
public:
  XDisplay();
  ~XDisplay();

  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  /// The DISPLAY value, e.g. ":1".
  const std::string& name() const {
    return name_;
  }

  /// Runs xdotool with `args` on this display; its output, or nothing when
  /// it fails or takes longer than `limit`.
  std::optional<std::string> xdotool(std::vector<std::string> args,
                                     std::chrono::milliseconds limit) const;

  /// Asks the window to close, as a window manager's close button does
  /// (WM_DELETE_WINDOW).
  bool close_window(unsigned long window) const;

private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};
