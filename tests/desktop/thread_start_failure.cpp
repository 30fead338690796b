/*
 * Makes thread creation fail for as long as the object lives. The constructor records the default
 * pthread stack size and the RLIMIT_AS limit, raises the default stack to 512 MiB, then caps the
 * address space at its current size plus 64 MiB, so that no stack of the new size can be mapped.
 * If the cap cannot be set, the stack size is put back before throwing. The destructor restores
 * the limit and then the stack size.
 */
#include "tests/desktop/thread_start_failure.hpp"

#include <fstream>
#include <stdexcept>

#include <pthread.h>
#include <unistd.h>

namespace {

constexpr rlim_t mib = 1024 * 1024;
// Room left for the allocations of the code under test.
constexpr rlim_t headroom = 64 * mib;
// Far more than that headroom.
constexpr size_t huge_stack = 512 * mib;

// Reads the first field of /proc/self/statm, the program's total size in pages, and converts it to
// bytes; for example, 20000 pages of 4096 bytes is about 78 MiB.
rlim_t address_space_in_use() {
  std::ifstream statm{"/proc/self/statm"};
  rlim_t pages = 0;
  if (!(statm >> pages))
    throw std::runtime_error("cannot read /proc/self/statm");
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

size_t default_stack_size() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_default_np(&attr) != 0)
    throw std::runtime_error("cannot read the default thread attributes");
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

void set_default_stack_size(size_t size) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size);
  pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
}

} // namespace

ThreadStartFailure::ThreadStartFailure() : saved_stack_size_(default_stack_size()) {
  if (getrlimit(RLIMIT_AS, &saved_limit_) != 0)
    throw std::runtime_error("cannot read the address-space limit");
  set_default_stack_size(huge_stack);
  rlimit tight = saved_limit_;
  // The cap sits just 64 MiB above what is already mapped, which is well short of one 512 MiB
  // stack.
  tight.rlim_cur = address_space_in_use() + headroom;
  if (setrlimit(RLIMIT_AS, &tight) != 0) {
    set_default_stack_size(saved_stack_size_);
    throw std::runtime_error("cannot limit the address space");
  }
}

ThreadStartFailure::~ThreadStartFailure() {
  setrlimit(RLIMIT_AS, &saved_limit_);
  set_default_stack_size(saved_stack_size_);
}
