#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

/// The blocks that connections have begun to read and not finished, in the
/// order they began, and the bytes they hold together, at most `bound`.
///
/// A block that would pass the bound makes room by taking the place of the
/// blocks that began first: their readers close their connections. A peer
/// of ours writes each message at once, so its block is finished within
/// moments of beginning; a block that waits is a peer's that stopped
/// sending, and one that has waited longest is the first to give way. Were
/// the new block the one to give way instead, peers that keep their blocks
/// unfinished would refuse every other connection's larger messages for as
/// long as they kept them.
template <class Reader>
class unfinished_reads {
public:
  using time_point = std::chrono::steady_clock::time_point;

  explicit unfinished_reads(size_t bound) : bound_(bound) {
    // nop
  }

  /// Counts `size` bytes, all that `reader` now holds of its unfinished
  /// block, which begins at `now` unless it holds some already. When all
  /// blocks would hold more than the bound, the ones that began first are
  /// no longer counted and their readers are added to `give_way`, oldest
  /// first, until it fits. False, and `reader`'s block no longer counted,
  /// when its own block is the oldest left then (or alone passes the
  /// bound): `reader` gives way itself.
  bool hold(Reader& reader, size_t size, time_point now,
            std::vector<Reader*>& give_way) {
    auto known = index_.find(&reader);
    size_t before = known == index_.end() ? 0 : known->second->size;
    while (size > bound_ - (held_ - before)) {
      if (entries_.empty() || entries_.front().reader == &reader) {
        forget(reader);
        return false;
      }
      give_way.push_back(entries_.front().reader);
      forget(*give_way.back());
    }
    if (known == index_.end()) {
      entries_.push_back({&reader, now, size});
      index_.emplace(&reader, std::prev(entries_.end()));
    } else {
      known->second->size = size;
    }
    held_ = held_ - before + size;
    return true;
  }

  /// No longer counts `reader`'s block; nothing when it holds none.
  void forget(Reader& reader) {
    auto known = index_.find(&reader);
    if (known == index_.end())
      return;
    held_ -= known->second->size;
    entries_.erase(known->second);
    index_.erase(known);
  }

  /// No longer counts the blocks that began before `t`, and returns their
  /// readers, oldest first.
  std::vector<Reader*> begun_before(time_point t) {
    std::vector<Reader*> result;
    while (!entries_.empty() && entries_.front().began < t) {
      result.push_back(entries_.front().reader);
      forget(*result.back());
    }
    return result;
  }

  /// When the oldest block counted began; nothing when none is.
  std::optional<time_point> first_began() const {
    if (entries_.empty())
      return std::nullopt;
    return entries_.front().began;
  }

  /// The bytes that all blocks counted hold.
  size_t held() const {
    return held_;
  }

private:
  struct entry {
    Reader* reader;
    time_point began;
    size_t size;
  };

  size_t bound_;
  size_t held_ = 0;
  std::list<entry> entries_; // oldest first
  std::unordered_map<Reader*, typename std::list<entry>::iterator> index_;
};
