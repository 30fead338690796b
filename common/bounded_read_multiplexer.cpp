#include "common/bounded_read_multiplexer.hpp"

#include <caf/actor_cast.hpp>
#include <caf/io/basp_broker.hpp>
#include <caf/io/middleman.hpp>
#include <caf/intrusive_ptr.hpp>
#include <caf/make_counted.hpp>

#include "common/growing_scribe.hpp"
#include "common/multiplexer_alarm.hpp"
#include "common/peer_notes.hpp"
#include "common/refused_message_sink.hpp"

namespace {

using readers = std::vector<caf::intrusive_ptr<growing_scribe>>;

// The readers that must give way, each kept alive while the broker closes
// its connection and drops its own reference.
readers kept(const std::vector<growing_scribe*>& raw) {
  return readers(raw.begin(), raw.end());
}

void note_full() {
  peer_warning("[bounded_read_multiplexer] closed a connection: the unfinished "
               "reads of all connections would hold more than {} bytes, and its "
               "own had waited longest",
               max_held_bytes);
}

} // namespace

bounded_read_multiplexer::bounded_read_multiplexer(caf::actor_system* sys)
  : default_multiplexer(sys) {
  // nop
}

caf::io::scribe_ptr
bounded_read_multiplexer::new_scribe(caf::io::network::native_socket fd) {
  return caf::make_counted<growing_scribe>(*this, fd);
}

bool bounded_read_multiplexer::hold(growing_scribe& reader, size_t size,
                                    caf::execution_unit* ctx) {
  readers older;
  bool held = false;
  {
    std::lock_guard<std::mutex> guard{reads_lock_};
    std::vector<growing_scribe*> raw;
    held = reads_.hold(reader, size, std::chrono::steady_clock::now(), raw);
    older = kept(raw);
    set_alarm();
  }
  for (auto& other : older) {
    note_full();
    other->give_way(ctx);
  }
  if (!held)
    note_full();
  return held;
}

void bounded_read_multiplexer::release(growing_scribe& reader) {
  std::lock_guard<std::mutex> guard{reads_lock_};
  reads_.forget(reader);
}

void bounded_read_multiplexer::close_expired() {
  readers expired;
  {
    std::lock_guard<std::mutex> guard{reads_lock_};
    alarm_set_ = false;
    expired = kept(reads_.begun_before(std::chrono::steady_clock::now()
                                       - max_unfinished_time));
    set_alarm();
  }
  for (auto& reader : expired) {
    peer_warning("[bounded_read_multiplexer] closed a connection: its unfinished "
                 "read waited more than {} s",
                 max_unfinished_time.count());
    reader->give_way(this);
  }
}

void bounded_read_multiplexer::set_alarm() {
  auto first = reads_.first_began();
  if (alarm_set_ || !first)
    return;
  if (!alarm_)
    alarm_ = multiplexer_alarm::make(*this, [this] { close_expired(); });
  multiplexer_alarm::set(alarm_, *first + max_unfinished_time);
  alarm_set_ = true;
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
  for (auto& [node, helper] : broker->spawn_servers)
    if (helper.id() == actor)
      return true;
  return false;
}
