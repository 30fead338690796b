#include "service/key/fido2/fido_dev.hpp"

#include <spdlog/spdlog.h>

#include "common/errors.hpp"
#include "service/key/fido2/fido_token_paths.hpp"

namespace {

void close_and_free(fido_dev_t* dev) {
  // Closing a device that was never opened is harmless.
  fido_dev_close(dev);
  fido_dev_free(&dev);
}

caf::error open_failed() {
  spdlog::critical("[get_fido_dev] Failed to open FIDO2 device");
  return make_general_error("Failed to open FIDO2 device");
}

} // namespace

caf::expected<fido_dev_holder> get_fido_dev() {
  fido_init(0);
  fido_dev_t* dev = fido_dev_new();
  if (dev == nullptr)
    return open_failed();
  // From here on every way out closes and frees the device object.
  fido_dev_holder holder{dev, close_and_free};
  auto path = get_fido_token_path();
  if (!path)
    return path.error();
  if (fido_dev_open(dev, path->c_str()) != FIDO_OK)
    return open_failed();
  return holder;
}
