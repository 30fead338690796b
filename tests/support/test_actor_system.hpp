#pragma once

#include <caf/actor_system.hpp>

/// The test process's one actor system over `common_config`, with the shared
/// types registered, made on first use and kept until the process ends, as
/// the programs do.
caf::actor_system& test_actor_system();
