#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/temp_dir.hpp"

/// A virtual X display for a test or a benchmark that drives a real
/// program's window, with the few window operations such a test needs. It
/// is the run command's private display (scripts/virtual-display.sh): it
/// admits only the local clients that hold its cookie, a new random one for
/// each display, in an authority file that only this user can read, in a
/// directory of the object's own that only this user can enter. The display
/// becomes the DISPLAY of this process and the file its XAUTHORITY, and so
/// those of the programs that the test starts; both are given back when the
/// display ends with the object.
class XDisplay {
public:
  /// Throws std::runtime_error when no display starts; without a cookie,
  /// none does.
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
  // The file outlives the server that reads it.
  TempDir dir_{"x-display-"};
  std::string authority_file_;
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
  // DISPLAY and XAUTHORITY as they were before.
  std::optional<std::string> display_before_;
  std::optional<std::string> authority_before_;
};
