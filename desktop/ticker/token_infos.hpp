#pragma once

#include <optional>
#include <string>

#include "common/fido_types.hpp"

/// True when `incoming` differs from `current` in length or in the name at
/// any position. Periods are not compared: a list that differs only in
/// periods counts as unchanged.
bool are_infos_changed(const OtpTokenInfoList& current,
                       const OtpTokenInfoList& incoming);

/// A copy of the first entry, in list order, whose name equals `name`
/// exactly; nothing when there is none.
std::optional<OtpTokenInfo> find_token_info(const OtpTokenInfoList& infos,
                                            const std::string& name);
