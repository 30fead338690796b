#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <caf/actor.hpp>

/// Stands in for the main window's companion: records every
/// (pin_atom, PIN) that a page's worker sends it.
class PinCatcher {
public:
  PinCatcher();
  ~PinCatcher();

  PinCatcher(const PinCatcher&) = delete;
  PinCatcher& operator=(const PinCatcher&) = delete;

  const caf::actor& handle() const {
    return actor_;
  }

  std::vector<std::string> pins() const;

  struct Received {
    std::mutex mtx;
    std::vector<std::string> pins;
  };

private:
  std::shared_ptr<Received> received_;
  caf::actor actor_;
};
