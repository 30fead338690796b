#include "platform/qv_manager/state_cache.hpp"

#include <optional>

#include "platform/qv_manager/state_json.hpp"

namespace qvsim {

namespace {

/// The last text parsed and its state. One entry suffices: the library
/// works on one key, and a text that fails to parse is never kept.
struct LastParsed {
  std::string text;
  std::optional<KeyState> state;
};

} // namespace

KeyState parsed_state(const std::string& text) {
  // One per thread: no lock, and nothing that the exit of the process
  // destroys under another thread's feet (a service that gave up waiting
  // for its key actor exits while a call still polls the file for a
  // touch). The calls come from the few threads of an actor system.
  thread_local LastParsed last;
  if (!last.state || last.text != text) {
    last.state = state_from_text(text);
    last.text = text;
  }
  return *last.state;
}

} // namespace qvsim
