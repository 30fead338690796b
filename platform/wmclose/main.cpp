// wmclose: asks windows to close as a window manager's close button does,
// for a display that has no window manager (a virtual one) or a script that
// must not depend on one. The window's program gets the close request
// (WM_DELETE_WINDOW of the WM_PROTOCOLS protocol) and ends the way it does
// when its user closes the window; xdotool only destroys a window or kills
// its client.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

constexpr char usage_text[] = R"(Usage: wmclose WINDOW...

Asks each window (an id in decimal, or hex with 0x, as xdotool and xwininfo
print them) of the display $DISPLAY to close, as a window manager's close
button does: its program receives WM_DELETE_WINDOW.
Exit status: 0 asked; 1 a window does not exist or does not take that
request (the others are still asked), or no display; 2 usage error.
)";

bool x_error = false;

int note_error(Display*, XErrorEvent*) {
  x_error = true;
  return 0;
}

bool parse_window(const char* text, Window& window) {
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || *text == '-' || value == 0)
    return false;
  window = value;
  return true;
}

/// Whether the window lists WM_DELETE_WINDOW among its protocols: a window
/// without it has no close of its own to run.
bool takes_delete(Display* display, Window window, Atom delete_window) {
  Atom* protocols = nullptr;
  int count = 0;
  x_error = false;
  const Status got = XGetWMProtocols(display, window, &protocols, &count);
  XSync(display, False);
  bool found = false;
  for (int i = 0; got != 0 && !x_error && i < count; ++i)
    found = found || protocols[i] == delete_window;
  if (protocols != nullptr)
    XFree(protocols);
  return found;
}

bool ask_to_close(Display* display, Window window) {
  const Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  if (!takes_delete(display, window, delete_window))
    return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = wm_protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  x_error = false;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return sent != 0 && !x_error;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<Window> windows;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(usage_text, stdout);
      return 0;
    }
    Window window = 0;
    if (!parse_window(argv[i], window)) {
      std::fprintf(stderr, "wmclose: not a window id: %s\n%s", argv[i], usage_text);
      return exit_usage;
    }
    windows.push_back(window);
  }
  if (windows.empty()) {
    std::fputs(usage_text, stderr);
    return exit_usage;
  }

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "wmclose: cannot open the display %s\n", XDisplayName(nullptr));
    return exit_failure;
  }
  // A window that is gone is reported, not fatal.
  XSetErrorHandler(note_error);
  int status = 0;
  for (Window window : windows) {
    if (!ask_to_close(display, window)) {
      std::fprintf(stderr, "wmclose: window 0x%lx does not exist or takes no close request\n", window);
      status = exit_failure;
    }
  }
  XCloseDisplay(display);
  return status;
}
