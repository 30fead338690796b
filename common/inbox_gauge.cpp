#include "common/inbox_gauge.hpp"

#include <algorithm>
#include <map>

namespace {

using gauge_key = std::pair<const caf::actor_system*, caf::actor_id>;

// Actor IDs are unique within an actor system only, and a test process may
// run more than one.
struct gauge_table {
  std::mutex lock;
  std::map<gauge_key, std::weak_ptr<inbox_gauge>> gauges;
};

gauge_table& table() {
  static gauge_table instance;
  return instance;
}

} // namespace

std::shared_ptr<inbox_gauge> inbox_gauge::open(const caf::actor_system& sys,
                                               caf::actor_id id) {
  auto gauge = std::make_shared<inbox_gauge>(sys, id);
  auto& t = table();
  std::lock_guard<std::mutex> guard{t.lock};
  t.gauges[gauge_key{&sys, id}] = gauge;
  return gauge;
}

std::shared_ptr<inbox_gauge> inbox_gauge::find(const caf::actor_system& sys,
                                               caf::actor_id id) {
  auto& t = table();
  std::lock_guard<std::mutex> guard{t.lock};
  auto i = t.gauges.find(gauge_key{&sys, id});
  return i != t.gauges.end() ? i->second.lock() : nullptr;
}

inbox_gauge::inbox_gauge(const caf::actor_system& sys, caf::actor_id id)
  : system_(&sys), id_(id) {
  // nop
}

inbox_gauge::~inbox_gauge() {
  close();
}

void inbox_gauge::arrived() {
  ++waiting_;
}

void inbox_gauge::handled() {
  // Never below zero: a count that wrapped around would read as full for
  // good, and its connections would never be read again.
  auto now = waiting_.load();
  while (now > 0 && !waiting_.compare_exchange_weak(now, now - 1)) {
    // retry with the value read
  }
  if (now <= resume_at + 1 && has_waiters_.load())
    wake_all();
}

bool inbox_gauge::wait_while_full(const void* waiter, std::function<void()> wake) {
  std::lock_guard<std::mutex> guard{lock_};
  if (closed_)
    return false;
  // Raised before the count is read: a `handled` that brings the count down
  // after this read sees it and wakes this wait.
  has_waiters_ = true;
  if (waiting_.load() < full_at) {
    has_waiters_ = !waiters_.empty();
    return false;
  }
  waiters_.emplace_back(waiter, std::move(wake));
  return true;
}

void inbox_gauge::forget(const void* waiter) {
  std::lock_guard<std::mutex> guard{lock_};
  waiters_.erase(std::remove_if(waiters_.begin(), waiters_.end(),
                                [&](const auto& w) { return w.first == waiter; }),
                 waiters_.end());
}

void inbox_gauge::close() {
  {
    std::lock_guard<std::mutex> guard{lock_};
    if (closed_)
      return;
    closed_ = true;
  }
  {
    auto& t = table();
    std::lock_guard<std::mutex> guard{t.lock};
    auto i = t.gauges.find(gauge_key{system_, id_});
    // The key may name the gauge of a later actor system made at the same
    // address, whose actor IDs start over.
    if (i != t.gauges.end() && (i->second.expired() || i->second.lock().get() == this))
      t.gauges.erase(i);
  }
  wake_all();
}

void inbox_gauge::wake_all() {
  std::vector<std::pair<const void*, std::function<void()>>> woken;
  {
    std::lock_guard<std::mutex> guard{lock_};
    woken.swap(waiters_);
    has_waiters_ = false;
  }
  for (auto& [waiter, wake] : woken)
    wake();
}
