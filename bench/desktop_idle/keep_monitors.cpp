// Preloaded into TrivondM7 (LD_PRELOAD) for the benchmark's reference: the
// program as built, except that no monitor is ever taken off again, as each
// request of the desktop left its monitor on the key actor before requests
// dropped theirs. CAF's `local_actor::demonitor` lives in libcaf_core.so,
// so this definition, found first, takes the place of CAF's in every call
// the program makes. The first call says so on standard error, so that the
// benchmark can tell that the reference is what it claims to be.

#include <cstdio>

#include <caf/actor_addr.hpp>
#include <caf/local_actor.hpp>

void caf::local_actor::demonitor(const caf::actor_addr&) {
  static const bool said = [] {
    std::fputs("keep_monitors: a monitor stays\n", stderr);
    return true;
  }();
  static_cast<void>(said);
}
