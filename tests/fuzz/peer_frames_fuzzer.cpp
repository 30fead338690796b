// The bytes that one connection brings to the service, as the service reads
// them: in the blocks that CAF's BASP broker asks for (a header; then the
// payload it announces), each through the connection's message_screen as
// growing_scribe hands them on, and every frame that the screen lets
// through read as CAF reads it (basp_reading), with nothing to catch what
// CAF throws. A throw, a sanitizer's report or an allocation past the limit
// is a frame that the screen let through and that would harm the service.
// A frame that the screen closes ends the input, as it ends the connection;
// so do bytes that do not make the block asked for, as the connection waits.
//
// The node 0x55555555 / 55...55 in an input stands for the harness's own
// (this_node_stand_in.hpp). Seeds: tests/fuzz/peer_frames_seeds.cpp.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include <caf/actor_system.hpp>
#include <caf/binary_deserializer.hpp>
#include <caf/io/basp/header.hpp>
#include <spdlog/spdlog.h>

#include "common/bounded_read_multiplexer.hpp"
#include "common/config.hpp"
#include "common/message_screen.hpp"
#include "tests/fuzz/this_node_stand_in.hpp"
#include "tests/robustness/basp_reading.hpp"

namespace {

using bytes = std::vector<char>;

caf::actor_system* harness_system = nullptr;

// What the screen needs of its process; the sink is never sent anything.
class harness_host final : public screen_host {
public:
  caf::actor_system& system() override {
    return *harness_system;
  }

  uint64_t refused_sink_id() override {
    return 0x5117;
  }

  bool claim_node(const caf::node_id& node, const void* owner) override {
    auto [i, added] = claims_.emplace(node, owner);
    return added || i->second == owner;
  }

  void release_node(const void* owner) override {
    for (auto i = claims_.begin(); i != claims_.end();)
      i = i->second == owner ? claims_.erase(i) : std::next(i);
  }

  // One actor ID stands for the broker's helper of a node.
  bool is_node_helper(uint64_t actor) override {
    return actor == 0x4e1;
  }

private:
  std::map<caf::node_id, const void*> claims_;
};

// The input with the harness's node in place of its stand-in.
bytes with_this_node(const uint8_t* data, size_t size) {
  bytes in(data, data + size);
  static const auto stand_in = written_node(this_node_stand_in());
  static const auto ours = written_node(harness_system->node());
  if (stand_in.empty() || ours.size() != stand_in.size())
    std::abort();
  for (auto at = std::search(in.begin(), in.end(), stand_in.begin(), stand_in.end());
       at != in.end();
       at = std::search(at + static_cast<std::ptrdiff_t>(ours.size()), in.end(),
                        stand_in.begin(), stand_in.end()))
    std::copy(ours.begin(), ours.end(), at);
  return in;
}

// The connection's bytes, taken in the blocks asked for.
class connection {
public:
  explicit connection(bytes in) : in_(std::move(in)) {
  }

  std::optional<bytes> take(size_t size) {
    if (in_.size() - at_ < size)
      return std::nullopt;
    auto from = in_.begin() + static_cast<std::ptrdiff_t>(at_);
    at_ += size;
    return bytes(from, from + static_cast<std::ptrdiff_t>(size));
  }

private:
  bytes in_;
  size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The screen notes each frame it refuses: most inputs have one.
  spdlog::set_level(spdlog::level::off);
  register_fido_types(common_config);
  harness_system = new caf::actor_system(common_config);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness_host host;
  message_screen screen{host};
  basp_reading reading{*harness_system};
  connection conn{with_this_node(data, size)};
  for (;;) {
    auto head = conn.take(caf::io::basp::header_size);
    if (!head)
      return 0;
    std::optional<bytes> payload;
    if (screen.holds(*head)) {
      payload = conn.take(message_screen::payload_size(*head));
      if (!payload)
        return 0;
      screen.screen(*head, *payload);
    }
    // The broker reads the header as the screen left it, and closes the
    // connection of one that is not valid.
    caf::io::basp::header hdr;
    caf::binary_deserializer source{nullptr, *head};
    if (source(hdr) || !caf::io::basp::valid(hdr))
      return 0;
    if (hdr.payload_len > 0 && !payload) {
      // A payload above the bound closes the connection at its first byte.
      if (hdr.payload_len > max_read_size)
        return 0;
      payload = conn.take(hdr.payload_len);
      if (!payload)
        return 0;
      if (screen.holds(*payload)) {
        std::fprintf(stderr, "the screen held a payload as a header\n");
        std::abort();
      }
    }
    reading(hdr, payload ? &*payload : nullptr);
  }
}
