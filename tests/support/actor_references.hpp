#pragma once

#include <chrono>
#include <cstddef>
#include <thread>

#include <caf/actor_cast.hpp>
#include <caf/actor_control_block.hpp>

/// The weak references to the actor (or proxy) behind `handle`: one for all
/// its strong references together, and one for each address of it held
/// elsewhere. Each monitor on the actor holds one (CAF 0.17's
/// `default_attachable` keeps the observed actor's address), as well as the
/// observer's, whose memory it keeps: the count shows monitors left behind,
/// which the actor's attachables, not public, would show directly.
template <class Handle>
size_t weak_references(const Handle& handle) {
  const auto* block = caf::actor_cast<caf::actor_control_block*>(handle);
  return block == nullptr ? 0 : block->weak_refs.load();
}

/// The count once it is `expected`, or what it still is after `limit`.
template <class Handle>
size_t settled_weak_references(const Handle& handle, size_t expected,
                               std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto now = weak_references(handle);
    if (now == expected || std::chrono::steady_clock::now() >= deadline)
      return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
