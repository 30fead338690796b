#pragma once

#include <memory>

#include <caf/actor.hpp>

/// Gives a page's button back when a worker thread ends: a shared handle to
/// nothing whose release action sends (enable_atom), without a sender, to the
/// page's companion once the last copy is dropped. An empty handle sends
/// nothing. A worker creates it first thing and keeps the only copy, so
/// every way out of its body (an outcome or an exception) reports exactly
/// once, after everything else the worker sent.
using reenable_guard = std::shared_ptr<void>;

reenable_guard make_reenable_guard(caf::actor page);
