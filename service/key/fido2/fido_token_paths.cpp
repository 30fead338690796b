/*
 * Enumerates attached FIDO devices with libfido2 and narrows them to a single security key.
 * list_fido_token_paths fills a fixed-size info list, copies each path and drops the platform
 * authenticator; get_fido_token_path then requires exactly one path to remain. The list is owned
 * by a unique_ptr whose deleter frees it with the same capacity it was created with.
 */
#include "service/key/fido2/fido_token_paths.hpp"

#include <memory>

#include <fido.h>
#include <spdlog/spdlog.h>

#include "common/errors.hpp"

namespace {

struct dev_info_list_deleter {
  void operator()(fido_dev_info_t* list) const {
    // The free call takes the capacity the list was created with, fido_max_devices, not the number
    // of devices found.
    fido_dev_info_free(&list, fido_max_devices);
  }
};

using dev_info_list = std::unique_ptr<fido_dev_info_t, dev_info_list_deleter>;

} // namespace

caf::expected<std::vector<std::string>> list_fido_token_paths(bool verbose) {
  dev_info_list list{fido_dev_info_new(fido_max_devices)};
  if (!list) {
    spdlog::critical("[get_fido_token_path] Failed to call fido_dev_info_new");
    return make_general_error("Failed to get FIDO token info");
  }
  size_t found = 0;
  int r = fido_dev_info_manifest(list.get(), fido_max_devices, &found);
  if (r != FIDO_OK) {
    spdlog::critical(
      "[get_fido_token_path] Failed to call fido_dev_info_manifest, err={}", r);
    return make_general_error("Failed to get FIDO token info");
  }
  if (verbose)
    spdlog::info("Found {} FIDO2 devices", found);
  std::vector<std::string> paths;
  for (size_t i = 0; i < found; ++i) {
    // Copied into a std::string so the path outlives the list, which is freed when this function
    // returns.
    std::string path = fido_dev_info_path(fido_dev_info_ptr(list.get(), i));
    if (verbose)
      spdlog::debug("FIDO device path: {}", path);
    if (path == fido_windows_hello_path)
      continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

caf::expected<std::string> get_fido_token_path() {
  auto paths = list_fido_token_paths(false);
  if (!paths)
    return paths.error();
  if (paths->empty()) {
    spdlog::warn("[get_fido_token_path] Could not find any FIDO token inserted");
    return caf::make_error(fido_error::no_device);
  }
  if (paths->size() > 1) {
    spdlog::critical("[get_fido_token_path] More than one FIDO token were "
                     "found. Only support one FIDO token.");
    return caf::make_error(fido_error::multiple_keys);
  }
  spdlog::debug("[get_fido_token_path] fido path={}", paths->front());
  return std::move(paths->front());
}
