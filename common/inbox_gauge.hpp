#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <caf/actor_system.hpp>

/// How many messages wait in the mailbox of one actor that peers address,
/// for the connections that deliver them (`read_pacer`). CAF reads a
/// connection as fast as its peer writes and queues every message it reads
/// in the receiver's mailbox, which grows without limit when the peer writes
/// faster than the actor handles; every other client then waits behind all
/// of it. Here a connection stops reading while the receiver of its last
/// message has `full_at` messages or more waiting, and reads on once they
/// have fallen to `resume_at`, or the actor has ended.
///
/// The actor counts what enters its mailbox and what it has handled
/// (`counted_inbox`). A gauge is found by its actor's ID until it closes,
/// as its actor ends.
class inbox_gauge {
public:
  static constexpr size_t full_at = 64;
  static constexpr size_t resume_at = full_at / 2;

  /// A new gauge for the actor `id` of `sys`, found by `find` until closed.
  static std::shared_ptr<inbox_gauge> open(const caf::actor_system& sys,
                                           caf::actor_id id);

  /// The open gauge of the actor `id` of `sys`; none for an actor that
  /// counts nothing (CAF's own) or has ended.
  static std::shared_ptr<inbox_gauge> find(const caf::actor_system& sys,
                                           caf::actor_id id);

  inbox_gauge(const caf::actor_system& sys, caf::actor_id id);
  ~inbox_gauge();

  inbox_gauge(const inbox_gauge&) = delete;
  inbox_gauge& operator=(const inbox_gauge&) = delete;

  /// One more message waits.
  void arrived();

  /// One message fewer waits; wakes the waits once no more than
  /// `resume_at` do.
  void handled();

  size_t waiting() const {
    return waiting_.load();
  }

  /// When `full_at` or more messages wait: keeps `wake` until no more than
  /// `resume_at` do, or the gauge closes, and returns true. Otherwise, and
  /// once closed, keeps nothing and returns false. `waiter` names the wait
  /// for `forget`. Each wake runs once, on the thread that handled the
  /// message or closed the gauge, and must not call back into the gauge.
  bool wait_while_full(const void* waiter, std::function<void()> wake);

  /// Drops the wait of `waiter`, unless it has been woken already.
  void forget(const void* waiter);

  /// The actor has ended: `find` finds the gauge no more, every wait is
  /// woken, and none is kept any more. Later calls do nothing.
  void close();

private:
  void wake_all();

  const caf::actor_system* system_;
  const caf::actor_id id_;
  std::atomic<size_t> waiting_{0};
  // Set while `waiters_` may hold a wait: `handled` locks only then.
  std::atomic<bool> has_waiters_{false};
  std::mutex lock_;
  bool closed_ = false;
  std::vector<std::pair<const void*, std::function<void()>>> waiters_;
};
