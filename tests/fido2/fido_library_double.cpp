/*
 * Takes the place of selected libfido2 entry points by defining them in the test program. The
 * library's own versions are reached through dlsym(RTLD_NEXT), resolved once per function in a
 * static local. Enumeration fills the caller's list from fido_double().attached through
 * fido_dev_info_set, with fake_io and fake_transport, and fido_dev_new installs the same
 * functions. Opening a path therefore gives libfido2 the fake_ctap2_device pointer as its I/O
 * handle, and every transmit and receive goes to that device's receive() and answer(). Creation
 * and release of device objects, info lists and metadata objects are recorded in the shared
 * fido_library_double.
 */
#include "fido_library_double.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

namespace {

/// libfido2's own definition of `name`, which the one here hides.
template <class Fn>
Fn* library_definition(const char* name) {
  // RTLD_NEXT skips this program's definition and finds the next one in lookup order. Without it
  // there is nothing to forward to, so the run aborts.
  auto fn = reinterpret_cast<Fn*>(dlsym(RTLD_NEXT, name));
  if (fn == nullptr) {
    std::fprintf(stderr, "libfido2 has no %s\n", name);
    std::abort();
  }
  return fn;
}

// The handle is the pointer fake_open returned.
fake_ctap2_device* device_of(void* handle) {
  return static_cast<fake_ctap2_device*>(handle);
}

// Paths match exactly. An unknown path or a key whose settings say it does not open gives nullptr,
// and opened is counted only when the open succeeds.
void* fake_open(const char* path) {
  for (auto& key : fido_double().attached)
    if (key.path == path) {
      if (!key.device->config().opens)
        return nullptr;
      ++key.device->opened;
      return key.device.get();
    }
  return nullptr;
}

void fake_close(void* handle) {
  ++device_of(handle)->closed;
}

// With transport functions set, libfido2 never reads or writes HID reports.
int no_read(void*, unsigned char*, size_t, int) {
  return -1;
}

int no_write(void*, const unsigned char*, size_t) {
  return -1;
}

int fake_rx(fido_dev_t* dev, uint8_t cmd, unsigned char* buf, size_t size,
            int) {
  // Returns the answer's size, or -1 when no matching answer is pending or it does not fit.
  return device_of(fido_dev_io_handle(dev))->answer(cmd, buf, size);
}

int fake_tx(fido_dev_t* dev, uint8_t cmd, const unsigned char* buf,
            size_t size) {
  // Sending always succeeds; a command the key cannot answer shows up as -1 on the following read.
  device_of(fido_dev_io_handle(dev))->receive(cmd, buf, size);
  return 0;
}

const fido_dev_io_t fake_io = {fake_open, fake_close, no_read, no_write};
const fido_dev_transport_t fake_transport = {fake_rx, fake_tx};

void record_device_call(const fido_dev_t* dev, const char* call) {
  auto& d = fido_double();
  auto i = d.live_devices.find(dev);
  // A call on an object not made by fido_dev_new gets its own entry, which fails TearDown's
  // close-then-free expectation.
  if (i == d.live_devices.end()) {
    d.device_calls.push_back({std::string{call} + " of an unknown device"});
    return;
  }
  d.device_calls[i->second].push_back(call);
}

} // namespace

fido_library_double& fido_double() {
  static fido_library_double instance;
  return instance;
}

extern "C" {

void fido_init(int flags) {
  static auto real = library_definition<decltype(fido_init)>("fido_init");
  real(flags | FIDO_DISABLE_U2F_FALLBACK);
}

int fido_dev_info_manifest(fido_dev_info_t* list, size_t capacity,
                           size_t* found) {
  auto& d = fido_double();
  // Recorded before the injected failure, so a failing enumeration still counts as one lookup.
  d.manifest_capacities.push_back(capacity);
  *found = 0;
  if (d.manifest_result != FIDO_OK)
    return d.manifest_result;
  // Never write past the list, whatever capacity the caller claims.
  auto list_size = d.live_info_lists.find(list);
  if (list_size != d.live_info_lists.end())
    capacity = std::min(capacity, list_size->second);
  for (const auto& key : d.attached) {
    // Stops at the list's capacity: with 70 keys and capacity 64, 64 entries are filled.
    if (*found == capacity)
      break;
    int r = fido_dev_info_set(list, *found, key.path.c_str(), "Trivond",
                              "Fake FIDO2 key", &fake_io, &fake_transport);
    // A failure from fido_dev_info_set is passed on, with found holding only the entries already
    // set.
    if (r != FIDO_OK)
      return r;
    ++*found;
  }
  return FIDO_OK;
}

fido_dev_info_t* fido_dev_info_new(size_t n) {
  static auto real
    = library_definition<decltype(fido_dev_info_new)>("fido_dev_info_new");
  auto& d = fido_double();
  if (d.dev_info_new_fails)
    return nullptr;
  fido_dev_info_t* list = real(n);
  // The size is kept so that only a free with the same size counts as releasing the list.
  d.live_info_lists[list] = n;
  return list;
}

void fido_dev_info_free(fido_dev_info_t** list, size_t n) {
  static auto real
    = library_definition<decltype(fido_dev_info_free)>("fido_dev_info_free");
  // Freed with another size, the list's paths would leak: it stays live.
  auto& live = fido_double().live_info_lists;
  if (list != nullptr) {
    auto i = live.find(*list);
    if (i != live.end() && i->second == n)
      live.erase(i);
  }
  real(list, n);
}

fido_dev_t* fido_dev_new(void) {
  static auto real = library_definition<decltype(fido_dev_new)>("fido_dev_new");
  auto& d = fido_double();
  if (d.dev_new_fails)
    return nullptr;
  fido_dev_t* dev = real();
  if (dev == nullptr)
    return nullptr;
  if (fido_dev_set_io_functions(dev, &fake_io) != FIDO_OK
      || fido_dev_set_transport_functions(dev, &fake_transport) != FIDO_OK) {
    std::fprintf(stderr, "libfido2 refused the fake I/O functions\n");
    std::abort();
  }
  // The entry's index is stable and the entry stays after free, so TearDown can still read its
  // calls.
  d.live_devices[dev] = d.device_calls.size();
  d.device_calls.emplace_back();
  return dev;
}

int fido_dev_close(fido_dev_t* dev) {
  static auto real
    = library_definition<decltype(fido_dev_close)>("fido_dev_close");
  // Recorded before the real call, while the object is still in live_devices.
  record_device_call(dev, "close");
  return real(dev);
}

void fido_dev_free(fido_dev_t** dev) {
  static auto real = library_definition<decltype(fido_dev_free)>("fido_dev_free");
  if (dev != nullptr) {
    record_device_call(*dev, "free");
    // After free the object is no longer live, so any later call on it is recorded as a call on an
    // unknown device.
    fido_double().live_devices.erase(*dev);
  }
  real(dev);
}

fido_credman_metadata_t* fido_credman_metadata_new(void) {
  static auto real = library_definition<decltype(fido_credman_metadata_new)>(
    "fido_credman_metadata_new");
  auto& d = fido_double();
  if (d.metadata_new_fails)
    return nullptr;
  fido_credman_metadata_t* metadata = real();
  // Counted only when creation succeeds; an injected failure returns before this.
  d.live_metadata.insert(metadata);
  ++d.metadata_created;
  return metadata;
}

void fido_credman_metadata_free(fido_credman_metadata_t** metadata) {
  static auto real = library_definition<decltype(fido_credman_metadata_free)>(
    "fido_credman_metadata_free");
  if (metadata != nullptr)
    fido_double().live_metadata.erase(*metadata);
  real(metadata);
}

} // extern "C"
