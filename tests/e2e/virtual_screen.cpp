/*
 * Carries out VirtualScreen's user actions on the test display held by x_. The constructor opens
 * its own Xlib connection to that display by name, used for window sizes, pixel grabs and clearing
 * the clipboard. Focus, clicks, typing and key presses go through xdotool via x_, while the
 * clipboard and screenshots use the external xclip and import tools. Failed actions throw
 * std::runtime_error, but clipboard and pixels answer empty instead.
 */
#include "tests/e2e/virtual_screen.hpp"

#include <stdexcept>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/child_process.hpp"

using namespace std::chrono_literals;

namespace {

// Bounds each external tool and xdotool call, so a hung tool fails the test rather than blocking
// it.
constexpr auto tool_limit = 10s;

/// Runs a program to its end; its output when it ends with 0.
std::optional<std::string> run_tool(std::vector<std::string> argv, std::chrono::milliseconds limit) {
  ProgramRun tool = run_to_end({std::move(argv)}, {}, limit);
  // Any nonzero exit gives nullopt and drops the output, so callers see no reason for a failure.
  if (tool.exit_code != 0)
    return std::nullopt;
  return tool.output;
}

} // namespace

VirtualScreen::VirtualScreen() {
  display_ = XOpenDisplay(x_.name().c_str());
  if (display_ == nullptr)
    throw std::runtime_error("cannot open the display " + x_.name());
}

VirtualScreen::~VirtualScreen() {
  XCloseDisplay(display_);
}

unsigned long VirtualScreen::wait_for_window(const std::string& title, std::chrono::milliseconds limit) const {
  // The leading ^ anchors the name pattern, so only titles beginning with `title` match; --sync
  // keeps xdotool waiting, up to `limit`, until such a window exists.
  auto found = x_.xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title}, limit);
  if (!found || found->empty())
    throw std::runtime_error("no window \"" + title + "\" appeared");
  // xdotool prints one window id per line, and only the first is taken: "4194307\n4194312\n" gives
  // 4194307.
  return std::stoul(found->substr(0, found->find('\n')));
}

void VirtualScreen::focus(unsigned long window) const {
  xdotool({"windowfocus", "--sync", std::to_string(window)});
}

Size VirtualScreen::size(unsigned long window) const {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display_, window, &attributes) == 0)
    throw std::runtime_error("no window " + std::to_string(window));
  return {attributes.width, attributes.height};
}

void VirtualScreen::click(unsigned long window, Point at) const {
  xdotool({"mousemove", "--window", std::to_string(window), std::to_string(at.x),
           std::to_string(at.y), "click", "1"});
}

void VirtualScreen::type(const std::string& text) const {
  xdotool({"type", "--delay", "20", text});
}

void VirtualScreen::press(const std::vector<std::string>& keys) const {
  std::vector<std::string> args{"key", "--delay", "50"};
  args.insert(args.end(), keys.begin(), keys.end());
  xdotool(std::move(args));
}

void VirtualScreen::clear_clipboard() const {
  // With owner None the selection has no holder until a program copies; XSync makes that happen
  // before the next clipboard read.
  XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), None, CurrentTime);
  XSync(display_, False);
}

std::optional<std::string> VirtualScreen::clipboard() const {
  return run_tool({XCLIP_PATH, "-o", "-selection", "clipboard"}, tool_limit);
}

std::string VirtualScreen::pixels(unsigned long window, Area area) const {
  const Size whole = size(window);
  // Example: with a 400-wide window, {66, 189, 268, 18} fits since 66+268=334≤400. A zero width,
  // or an area ending at x 401, returns empty.
  if (area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0
      || area.x + area.width > whole.width || area.y + area.height > whole.height)
    return {};
  XImage* image = XGetImage(display_, window, area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (image == nullptr)
    return {};
  // Copies whole rows, padding included, before XDestroyImage frees the image data.
  std::string bytes(image->data, static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(area.height));
  XDestroyImage(image);
  return bytes;
}

void VirtualScreen::save_screenshot(const std::filesystem::path& file) const {
  std::filesystem::create_directories(file.parent_path());
  if (!run_tool({IMPORT_PATH, "-display", x_.name(), "-window", "root", file.string()}, tool_limit))
    throw std::runtime_error("cannot take a screenshot into " + file.string());
}

void VirtualScreen::close(unsigned long window) const {
  if (!x_.close_window(window))
    throw std::runtime_error("cannot ask the window to close");
}

void VirtualScreen::xdotool(std::vector<std::string> args) const {
  // The subcommand name is kept before `args` is moved away, for the error message.
  const std::string what = args.front();
  if (!x_.xdotool(std::move(args), tool_limit))
    throw std::runtime_error("xdotool " + what + " failed");
}
