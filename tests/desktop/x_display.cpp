#include "tests/desktop/x_display.hpp"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include <X11/Xlib.h>

using namespace std::chrono_literals;

namespace {

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr)
    return std::nullopt;
  return std::string{value};
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

} // namespace

XDisplay::XDisplay()
  : authority_file_{dir_.file("xauthority")},
    display_before_{environment_value("DISPLAY")},
    authority_before_{environment_value("XAUTHORITY")} {
  // The script makes the cookie, then runs Xvfb, which picks a free display
  // number and writes it to standard output. Xvfb keeps its state when its
  // last client leaves (-noreset): a reset would compile the keymap again
  // while the test goes on, and a client that connects meanwhile waits for
  // it. Starting many at once on a busy machine now and then fails to
  // compile the keymap; another start then succeeds, with a new cookie.
  std::string failures;
  for (int attempt = 0; attempt < 3; ++attempt) {
    server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/bash", VIRTUAL_DISPLAY_PATH, authority_file_});
    server_->close_stdin();
    while (auto line = server_->read_line(30s)) {
      if (!line->empty() && std::isdigit(static_cast<unsigned char>(line->front()))) {
        name_ = ":" + *line;
        setenv("DISPLAY", name_.c_str(), 1);
        setenv("XAUTHORITY", authority_file_.c_str(), 1);
        return;
      }
    }
    failures += server_->output();
  }
  throw std::runtime_error("the virtual display did not start: " + failures);
}

XDisplay::~XDisplay() {
  server_.reset();
  restore("DISPLAY", display_before_);
  restore("XAUTHORITY", authority_before_);
}

std::optional<std::string> XDisplay::xdotool(std::vector<std::string> args,
                                             std::chrono::milliseconds limit) const {
  args.insert(args.begin(), XDOTOOL_PATH);
  ProgramRun tool = run_to_end({std::move(args)}, {}, limit);
  if (tool.exit_code != 0)
    return std::nullopt;
  return tool.output;
}

bool XDisplay::close_window(unsigned long window) const {
  Display* display = XOpenDisplay(name_.c_str());
  if (display == nullptr)
    return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return sent != 0;
}
