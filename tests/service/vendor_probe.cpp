// Makes one vendor binding and says how it went, for tests that choose the
// library through LD_LIBRARY_PATH. Built without a run path of its own.

#include <iostream>
#include <stdexcept>

#include "service/key/vendor_lib.hpp"

int main() {
  try {
    VendorLib lib;
    bool present = lib.get_device();
    std::cout << "binding made, device " << (present ? "present" : "absent")
              << std::endl;
    return 0;
  } catch (const std::runtime_error& e) {
    std::cout << "runtime_error: " << e.what() << std::endl;
    return 3;
  }
}
