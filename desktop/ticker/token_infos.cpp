/*
 * Compares token lists by length and by the name at each position, and finds a token by exact
 * name.
 */
#include "desktop/ticker/token_infos.hpp"

#include <spdlog/spdlog.h>

bool are_infos_changed(const OtpTokenInfoList& current,
                       const OtpTokenInfoList& incoming) {
  if (current.size() != incoming.size()) {
    spdlog::debug("[are_infos_changed] size not the same");
    return true;
  }
  // Sizes match here, so one index walks both lists; the same names in another order count as
  // changed.
  for (size_t i = 0; i < current.size(); ++i) {
    if (current[i].name != incoming[i].name) {
      spdlog::debug("[are_infos_changed] name not the same");
      return true;
    }
  }
  return false;
}

std::optional<OtpTokenInfo> find_token_info(const OtpTokenInfoList& infos,
                                            const std::string& name) {
  for (const auto& info : infos)
    if (info.name == name)
      return info;
  return std::nullopt;
}
