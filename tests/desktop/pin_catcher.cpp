/*
 * Spawns an actor that appends every PIN it receives with pin_atom to a list guarded by a mutex;
 * pins() copies the list under the same lock, and the destructor ends the actor.
 */
#include "tests/desktop/pin_catcher.hpp"

#include <caf/event_based_actor.hpp>
#include <caf/send.hpp>

#include "common/fido_types.hpp"
#include "tests/support/test_actor_system.hpp"

namespace {

caf::behavior catcher(caf::event_based_actor*, std::shared_ptr<PinCatcher::Received> received) {
  return {
    [received](pin_atom, const std::string& pin) {
      std::unique_lock<std::mutex> guard{received->mtx};
      received->pins.push_back(pin);
    },
  };
}

} // namespace

// The list is shared with the actor's handler, so it stays alive even if the handler runs after
// this object has been destroyed.
PinCatcher::PinCatcher()
  : received_(std::make_shared<Received>()),
    actor_(test_actor_system().spawn(catcher, received_)) {
}

PinCatcher::~PinCatcher() {
  caf::anon_send_exit(actor_, caf::exit_reason::user_shutdown);
}

std::vector<std::string> PinCatcher::pins() const {
  std::unique_lock<std::mutex> guard{received_->mtx};
  return received_->pins;
}
