#include "service/actors/console_guard.hpp"

#include <iostream>
#include <string>

#include <caf/actor_ostream.hpp>
#include <caf/event_based_actor.hpp>
#include <caf/group.hpp>

#include "common/errors.hpp"
#include "common/peer_notes.hpp"

namespace {

// The printer's "virtual file": a local group, which CAF's printer sends
// every finished piece to instead of writing it.
constexpr const char* console_group = ":velkaris-console";

// One printed piece as it is written: one line, whatever it holds.
std::string guarded(std::string piece) {
  if (!piece.empty() && piece.back() == '\n')
    piece.pop_back();
  std::string cut;
  if (piece.size() > max_console_piece) {
    cut = " ... (" + std::to_string(piece.size() - max_console_piece)
          + " bytes more)";
    piece.resize(max_console_piece);
  }
  return escape_controls(piece) + cut + '\n';
}

caf::behavior console_writer(caf::event_based_actor* self, caf::group printed) {
  self->join(printed);
  return {
    [](const std::string&, const std::string& piece) {
      peer_notes().note([&] { std::cout << guarded(piece) << std::flush; });
    },
  };
}

} // namespace

void guard_console_output(caf::actor_system& sys) {
  auto printed = sys.groups().get_local(console_group);
  sys.spawn<caf::hidden>(console_writer, printed);
  caf::actor_ostream::redirect_all(sys, console_group);
}
