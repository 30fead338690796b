#pragma once

#include <cstddef>
#include <vector>

/// The most bytes that one connection may have waiting to be sent, besides
/// the block its socket is sending. CAF queues whatever is written to a
/// connection for as long as it stays open, so a peer that sends requests
/// and never reads their answers made the process hold them all. The
/// largest answer of ours is about 1 MiB, and the kernel's socket buffers
/// take several MiB before anything waits here: a peer that leaves more
/// than this unread has stopped reading, and its connection is closed. The
/// block in flight holds at most as much again, so such a peer costs the
/// process about 10 MiB at most.
constexpr size_t max_unsent_bytes = size_t{4} << 20;

/// After a connection's flush, what waits to be sent besides the block
/// in flight: true when it passes `max_unsent_bytes`. It is then dropped,
/// memory and all, with one warning line, and the caller closes the
/// connection.
bool drop_unread(std::vector<char>& unsent);
