#pragma once

// Opening the one attached FIDO2 key.

#include <memory>

#include <caf/expected.hpp>
#include <fido.h>

/// An open FIDO2 device. The last copy closes the device, then frees it.
using fido_dev_holder = std::shared_ptr<fido_dev>;

/// Initialises libfido2, finds the one attached key and opens it. Fails with
/// the lookup's error, or with general_error "Failed to open FIDO2 device"
/// when the device object cannot be created or the key cannot be opened.
caf::expected<fido_dev_holder> get_fido_dev();
