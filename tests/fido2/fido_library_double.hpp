#pragma once

// Stand-ins for a few libfido2 entry points. The test program defines them, so
// they take precedence over the shared library's. Device enumeration reports
// the fake keys attached here (filled in through libfido2's own
// fido_dev_info_set), every new device object talks to them through custom I/O
// and transport functions, and the creation and release of device objects,
// device lists and metadata objects is counted. Everything else (opening with
// CTAPHID INIT and getInfo, has-PIN, the PIN protocol, credential management)
// is libfido2 as shipped. fido_init always adds FIDO_DISABLE_U2F_FALLBACK, so
// that a fake that answers wrongly fails instead of passing as a U2F key.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fido.h>
#include <fido/credman.h>

#include "fake_ctap2_device.hpp"

struct attached_key {
  std::string path;
  std::shared_ptr<fake_ctap2_device> device;
};

struct fido_library_double {
  // The machine: attached devices in enumeration order.
  std::vector<attached_key> attached;

  // Failures to inject.
  int manifest_result = FIDO_OK;
  bool dev_info_new_fails = false;
  bool dev_new_fails = false;
  bool metadata_new_fails = false;

  // What the code under test did.
  std::vector<size_t> manifest_capacities; // one entry per enumeration
  // Device lists not yet freed (with the size they were created with).
  std::map<const fido_dev_info_t*, size_t> live_info_lists;
  std::set<const fido_credman_metadata_t*> live_metadata;
  size_t metadata_created = 0;
  // Per device object, in creation order: the "close" and "free" calls on it.
  std::vector<std::vector<std::string>> device_calls;
  std::map<const fido_dev_t*, size_t> live_devices;
};

/// The one instance the stand-ins read and record into.
fido_library_double& fido_double();
