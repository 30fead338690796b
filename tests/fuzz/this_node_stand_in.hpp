#pragma once

// The node that stands for the harness's own in the inputs of
// peer_frames_fuzzer. A process's node changes with each run (its process
// ID is part of it), so an input cannot name it; the harness writes its own
// node in place of each appearance of this one, which has the same length
// as written.

#include <algorithm>
#include <vector>

#include <caf/binary_serializer.hpp>
#include <caf/node_id.hpp>

inline caf::node_id this_node_stand_in() {
  caf::node_id::default_data::host_id_type host;
  host.fill(0x55);
  return caf::make_node_id(0x55555555, host);
}

/// `node` as CAF writes it.
inline std::vector<char> written_node(const caf::node_id& node) {
  std::vector<char> out;
  caf::binary_serializer sink{nullptr, out};
  if (sink(const_cast<caf::node_id&>(node)))
    out.clear();
  return out;
}
