#pragma once

#include <string>

#include "platform/qv_manager/key_state.hpp"

namespace qvsim {

/// The state that the text of a state file holds, as state_from_text reads
/// it (and throwing as it does), parsed only when the text differs from the
/// last one parsed on this thread. Every call of the library reads the
/// whole file; it is parsed again only after someone changed its bytes. The
/// text itself is the key, not the file's size or timestamps, which may
/// stay the same across a change.
KeyState parsed_state(const std::string& text);

} // namespace qvsim
