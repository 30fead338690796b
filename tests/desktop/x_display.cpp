#include "tests/desktop/x_display.hpp"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include <X11/Xlib.h>

using namespace std::chrono_literals;

XDisplay::XDisplay() {
  // Xvfb picks a free display number and writes it to standard output. It
  // keeps its state when its last client leaves (-noreset): a reset would
  // compile the keymap again while the test goes on, and a client that
  // connects meanwhile waits for it. Starting many at once on a busy machine
  // now and then fails to compile the keymap; another start then succeeds.
  std::string failures;
  for (int attempt = 0; attempt < 3; ++attempt) {
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      XVFB_PATH, "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
      "800x600x24"});
    while (auto line = server_->read_line(10s)) {
      if (!line->empty() && std::isdigit(static_cast<unsigned char>(line->front()))) {
        name_ = ":" + *line;
        setenv("DISPLAY", name_.c_str(), 1);
        return;
      }
    }
    failures += server_->output();
  }
  throw std::runtime_error("Xvfb did not start: " + failures);
}

XDisplay::~XDisplay() = default;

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
