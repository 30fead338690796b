#pragma once

#include <caf/actor_system.hpp>
#include <caf/actor_system_config.hpp>

/// The actor-system configuration of both programs: CAF's defaults plus the
/// network module, whose connections refuse oversized reads
/// (`bounded_read_multiplexer`), and the work-sharing scheduler ("sharing"),
/// whose idle workers sleep instead of polling; nothing else.
struct zelv_common_config : caf::actor_system_config {
  zelv_common_config();
};

/// Each program's one configuration, built during static initialisation and
/// never destroyed: the actor system, which is never deleted either, keeps
/// using it from its own threads while the program exits.
extern zelv_common_config& common_config;

/// Each program's one actor system: set once, never deleted by the programs
/// (the test programs end theirs in order before they exit).
extern caf::actor_system* common_actor_system;

/// Registers the shared type-ID block `fido_types` (the types of the block
/// under their registered names, the typed key-actor handle, and the texts of
/// the two error categories), then CAF's network-module and core types.
/// Call once, before the actor system is created.
void register_fido_types(caf::actor_system_config& cfg);
