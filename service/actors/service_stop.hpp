#pragma once

#include <atomic>
#include <memory>

/// The service's own stop, told apart from every other exit message. Any
/// client on the port can send an actor of the service an exit message,
/// anonymously or naming any source (the front actor's address too), and an
/// actor of a client linked to one of them sends one when it ends; none of
/// them can reach this flag, which lives in the service's process and which
/// only the actor host and the front actor's end set. Copies share the flag.
class ServiceStop {
public:
  /// From now on exit messages end the service's actors.
  void begin() {
    begun_->store(true);
  }

  bool begun() const {
    return begun_->load();
  }

private:
  std::shared_ptr<std::atomic<bool>> begun_ = std::make_shared<std::atomic<bool>>(false);
};
