/*
 * Extends CAF's default multiplexer so that each new connection gets a growing_scribe. It also
 * keeps the process-wide state those scribes share: a byte budget for unfinished blocks, a sink
 * actor for refused messages that is made at first use, and a map from node ids to the connection
 * object that claimed each one.
 */
#include "common/bounded_read_multiplexer.hpp"

#include <caf/actor_cast.hpp>
#include <caf/io/basp_broker.hpp>
#include <caf/io/middleman.hpp>
#include <caf/make_counted.hpp>

#include "common/growing_scribe.hpp"
#include "common/refused_message_sink.hpp"

bounded_read_multiplexer::bounded_read_multiplexer(caf::actor_system* sys)
  : default_multiplexer(sys) {
  // nop
}

caf::io::scribe_ptr
bounded_read_multiplexer::new_scribe(caf::io::network::native_socket fd) {
  return caf::make_counted<growing_scribe>(*this, fd);
}

bool bounded_read_multiplexer::hold(size_t n) {
  auto now = held_.load();
  do {
    // Written as n > max - now rather than now + n > max, so a huge n cannot overflow. If another
    // thread changes held_ meanwhile, the compare-exchange reloads `now` and the check runs again.
    if (n > max_held_bytes - now)
      return false;
  } while (!held_.compare_exchange_weak(now, now + n));
  return true;
}

void bounded_read_multiplexer::release(size_t n) {
  held_ -= n;
}

uint64_t bounded_read_multiplexer::refused_sink_id() {
  std::lock_guard<std::mutex> guard{sink_lock_};
  if (!sink_)
    sink_ = refused_message_sink::make(*this);
  return sink_.id();
}

bool bounded_read_multiplexer::claim_node(const caf::node_id& node,
                                         const void* owner) {
  std::lock_guard<std::mutex> guard{claims_lock_};
  auto [i, added] = claims_.emplace(node, owner);
  // A node belongs to its first owner: the same owner claiming it again succeeds, and any other
  // owner fails until release_node.
  return added || i->second == owner;
}

void bounded_read_multiplexer::release_node(const void* owner) {
  std::lock_guard<std::mutex> guard{claims_lock_};
  for (auto i = claims_.begin(); i != claims_.end();) {
    if (i->second == owner)
      i = claims_.erase(i);
    else
      ++i;
  }
}

bool bounded_read_multiplexer::is_node_helper(uint64_t actor) {
  auto handle = system().middleman().named_broker<caf::io::basp_broker>(
    caf::atom("BASP"));
  auto* broker = static_cast<caf::io::basp_broker*>(
    caf::actor_cast<caf::abstract_actor*>(handle));
  if (broker == nullptr)
    return false;
  // Compares against the helper actors that the BASP broker keeps per node in spawn_servers.
  for (auto& [node, helper] : broker->spawn_servers)
    if (helper.id() == actor)
      return true;
  return false;
}
