#include "service/key/access_requests.hpp"

#include "common/errors.hpp"

caf::expected<bool> has_access() {
  if (is_hwaccess_supported()) {
    auto empty = is_hwaccess_empty();
    if (!empty)
      return empty.error();
    return !*empty;
  }
  return !is_simaccess_empty();
}

caf::expected<bool> verify_access(const std::string& code) {
  if (is_hwaccess_supported())
    return verify_hwaccess(code);
  return verify_simaccess(code);
}

caf::error change_access(const std::string& new_code,
                         const std::string& old_code) {
  if (is_hwaccess_supported())
    return change_hwaccess(new_code, old_code);
  return change_simaccess(new_code, old_code);
}

caf::error check_otp_access(const std::string& pin) {
  if (is_hwaccess_supported() || is_simaccess_empty())
    return caf::none;
  auto right = verify_simaccess(pin);
  if (!right)
    return right.error();
  if (!*right)
    return caf::make_error(fido_error::pin_incorrect);
  return caf::none;
}
