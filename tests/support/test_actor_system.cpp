#include "tests/support/test_actor_system.hpp"

#include <mutex>

#include "common/config.hpp"

caf::actor_system& test_actor_system() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_fido_types(common_config);
    common_actor_system = new caf::actor_system(common_config);
  });
  return *common_actor_system;
}
