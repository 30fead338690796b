#include "win/com/message_queue.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <time.h>
#include <unistd.h>

#include "win/base/error_codes.hpp"
#include "win/base/last_error.hpp"

namespace {

struct Queue {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<MSG> messages;
};

std::mutex queues_mutex;
std::map<DWORD, std::shared_ptr<Queue>> queues;
/// Threads whose message loop ended. The kernel keeps an ended thread's
/// entry a moment after a join returns, so its ID alone does not tell.
std::set<DWORD> ended_loops;

/// The queue of a thread that has not ended its loop; null for one that has.
std::shared_ptr<Queue> queue_of(DWORD thread_id) {
  std::lock_guard<std::mutex> guard(queues_mutex);
  if (ended_loops.count(thread_id) != 0)
    return nullptr;
  auto& queue = queues[thread_id];
  if (!queue)
    queue = std::make_shared<Queue>();
  return queue;
}

/// The calling thread's queue; dropped when the thread ends.
struct OwnQueue {
  DWORD thread_id = GetCurrentThreadId();
  std::shared_ptr<Queue> queue = start();
  std::shared_ptr<Queue> start() {
    {
      // A new thread that was given an ended one's ID.
      std::lock_guard<std::mutex> guard(queues_mutex);
      ended_loops.erase(thread_id);
    }
    return queue_of(thread_id);
  }
  ~OwnQueue() {
    std::lock_guard<std::mutex> guard(queues_mutex);
    queues.erase(thread_id);
    ended_loops.insert(thread_id);
  }
};

bool is_thread_of_this_process(DWORD thread_id) {
  return ::access(("/proc/self/task/" + std::to_string(thread_id)).c_str(), F_OK) == 0;
}

DWORD milliseconds_since_boot() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<DWORD>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

} // namespace

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (msg == nullptr || hwnd != nullptr || filter_min != 0 || filter_max != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  thread_local OwnQueue own;
  std::unique_lock<std::mutex> lock(own.queue->mutex);
  own.queue->posted.wait(lock, [&] { return !own.queue->messages.empty(); });
  *msg = own.queue->messages.front();
  own.queue->messages.pop_front();
  return msg->message == WM_QUIT ? 0 : 1;
}

BOOL TranslateMessage(const MSG*) {
  return FALSE;
}

LRESULT DispatchMessageW(const MSG*) {
  return 0;
}

BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!is_thread_of_this_process(thread_id)) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  auto queue = queue_of(thread_id);
  if (!queue) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> guard(queue->mutex);
    queue->messages.push_back(MSG{nullptr, message, wparam, lparam, milliseconds_since_boot(), {0, 0}});
  }
  queue->posted.notify_one();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  return static_cast<DWORD>(::gettid());
}
