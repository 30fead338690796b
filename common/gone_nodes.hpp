#pragma once

#include <cstddef>

namespace caf::io {
class abstract_broker;
class basp_broker;
} // namespace caf::io

/// CAF 0.17's BASP broker meets each peer process as a node and spawns a
/// helper actor for it, whose handle it keeps in its map `spawn_servers`.
/// When the node's last connection goes, the broker drops the node's route
/// and proxies but not that entry: the map, and the memory of each helper
/// it holds, grew with every peer that ever connected, and a helper whose
/// peer never answered it waited five minutes before it ended.
///
/// Erases from the map every node that has no route left, killing its
/// helper as the broker does at its own end. Runs in the multiplexer's
/// thread, where the broker runs, between its handlers; does nothing once
/// the broker is ending. Returns how many nodes went.
size_t prune_gone_nodes(caf::io::basp_broker& broker);

/// Prunes the gone nodes of `broker`, when it is the BASP broker, in the
/// multiplexer's thread after `turns` turns of its loop: a connection's end
/// reaches the broker as a message that the broker handles on a later
/// turn, and only then is the node's route gone. Call from that thread.
void prune_gone_nodes_later(caf::io::abstract_broker* broker, int turns);
