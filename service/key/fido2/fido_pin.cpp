/*
 * Asks the one attached FIDO2 key whether it has a PIN, and checks a PIN by requesting
 * credential-management metadata with it. Each call opens the device afresh through get_fido_dev,
 * and the holder closes it when the call returns.
 */
#include "service/key/fido2/fido_pin.hpp"

#include <cstring>
#include <memory>
#include <string>

#include <fido.h>
#include <fido/credman.h>
#include <spdlog/spdlog.h>

#include "common/errors.hpp"
#include "service/key/fido2/fido_dev.hpp"

caf::expected<bool> fido_has_pin() {
  auto dev = get_fido_dev();
  if (!dev)
    return dev.error();
  return fido_dev_has_pin(dev->get());
}

caf::expected<bool> fido_verify_pin(std::string_view pin) {
  auto dev = get_fido_dev();
  if (!dev)
    return dev.error();
  fido_credman_metadata_t* metadata = fido_credman_metadata_new();
  if (metadata == nullptr)
    return make_general_error("Failed to verify PIN");
  // The guard frees the metadata on every return; it captures the pointer by reference because the
  // free call takes its address.
  std::shared_ptr<void> metadata_guard{
    nullptr, [&metadata](void*) { fido_credman_metadata_free(&metadata); }};
  // libfido2 reads the PIN as a C string: hand it a terminated copy, and
  // wipe that copy once the key has answered.
  std::string c_pin{pin};
  std::shared_ptr<void> c_pin_guard{
    nullptr, [&c_pin](void*) { explicit_bzero(c_pin.data(), c_pin.size()); }};
  int r = fido_credman_get_dev_metadata(dev->get(), metadata, c_pin.c_str());
  if (r == FIDO_OK)
    return true;
  if (r == FIDO_ERR_PIN_AUTH_BLOCKED) {
    spdlog::error("wrong_pin_too_many_times");
    return caf::make_error(fido_error::pin_blocked);
  }
  return false;
}
