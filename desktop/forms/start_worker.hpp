#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

/// Runs `work` on a detached thread of its own. Returns the error text when
/// the thread cannot be started (the work and what it holds are then
/// released at once), nothing on success.
template <class Work>
std::optional<std::string> start_worker(Work&& work) {
  try {
    std::thread{std::forward<Work>(work)}.detach();
    return std::nullopt;
  } catch (const std::system_error& e) {
    return std::string{e.what()};
  }
}
