#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/qv_manager/key_state.hpp"

/// Runs the admin tool qvkey with `args` on the key of QV_KEY_STATE, as an
/// administrator does; throws with its output when it fails.
void qvkey(std::vector<std::string> args);

/// The bytes as lower-case hexadecimal text.
std::string hex_text(const std::string& bytes);

/// The codes that oathtool computes for `record` at `at` and one time step
/// earlier: a page shows the code of a step until its next tick has seen
/// that the step has passed.
std::vector<std::string> oathtool_codes(const qvsim::KeyRecord& record, std::time_t at);
