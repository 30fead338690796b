#pragma once

#include <string>

#include "platform/qv_manager/key_state.hpp"

namespace qvsim {

/// The text of the state file (see README.md for its fields).
std::string state_to_text(const KeyState& state);

/// Reads the text of a state file. Throws std::invalid_argument, naming the
/// fault, when the text is not a valid state.
KeyState state_from_text(const std::string& text);

} // namespace qvsim
