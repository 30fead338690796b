/*
 * Enforces the unsent-bytes cap on one connection after its flush.
 */
#include "common/unread_writes.hpp"

#include "common/peer_notes.hpp"

bool drop_unread(std::vector<char>& unsent) {
  if (unsent.size() <= max_unsent_bytes)
    return false;
  peer_warning("[growing_scribe] closed a connection: its peer left more than {} "
               "bytes of what was sent to it unread",
               max_unsent_bytes);
  // Swapping frees the buffer's capacity, which clear would keep.
  std::vector<char>{}.swap(unsent);
  return true;
}
