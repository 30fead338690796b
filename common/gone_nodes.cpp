/*
 * Erases the BASP broker's per-node helper entries once a node has no route, either at once or
 * after a set number of multiplexer turns. The delayed path posts a task to the backend that posts
 * itself again, one turn fewer each time, until the count runs out.
 */
#include "common/gone_nodes.hpp"

#include <caf/actor_cast.hpp>
#include <caf/exit_reason.hpp>
#include <caf/io/basp_broker.hpp>
#include <caf/io/middleman.hpp>
#include <caf/send.hpp>

size_t prune_gone_nodes(caf::io::basp_broker& broker) {
  // A terminated or shutting-down broker is left alone and counts as zero pruned.
  if (broker.getf(caf::abstract_actor::is_terminated_flag
                  | caf::abstract_actor::is_shutting_down_flag))
    return 0;
  auto& routes = broker.instance.tbl();
  size_t pruned = 0;
  for (auto i = broker.spawn_servers.begin(); i != broker.spawn_servers.end();) {
    if (routes.lookup(i->first)) {
      ++i;
      continue;
    }
    caf::anon_send_exit(i->second, caf::exit_reason::kill);
    // A node once reached through another keeps an empty list of hops.
    routes.erase_indirect(i->first);
    i = broker.spawn_servers.erase(i);
    ++pruned;
  }
  return pruned;
}

namespace {

void post_prune(caf::strong_actor_ptr broker, int turns) {
  auto& backend = broker->home_system->middleman().backend();
  backend.post([broker = std::move(broker), turns] {
    // With turns 2, the first run posts again and the second run prunes; turns of 1 or less prune
    // on the first run.
    if (turns > 1) {
      post_prune(broker, turns - 1);
      return;
    }
    auto* basp = dynamic_cast<caf::io::basp_broker*>(
      caf::actor_cast<caf::abstract_actor*>(broker));
    if (basp != nullptr)
      prune_gone_nodes(*basp);
  });
}

} // namespace

void prune_gone_nodes_later(caf::io::abstract_broker* broker, int turns) {
  if (broker == nullptr || dynamic_cast<caf::io::basp_broker*>(broker) == nullptr)
    return;
  post_prune(caf::strong_actor_ptr{broker->ctrl()}, turns);
}
