#pragma once

#include <caf/actor_companion.hpp>
#include <caf/mixin/actor_widget.hpp>

#include "common/config.hpp"

/// Gives `widget` its companion actor in the program's actor system; from
/// then on messages to `widget.as_actor()` are handled on the GUI thread,
/// and once the widget is destroyed they are dropped.
///
/// Two things differ from CAF's own set-up: the widget stays open when its
/// companion ends (CAF closes it), and the companion stops posting to the
/// widget when the widget's destructor ends it. CAF's clean-up there leaves
/// the companion's enqueue hook in place, so a message from another thread
/// would be posted to a widget that is gone. Clearing the hook takes the
/// companion's lock exclusively, so it also waits for a post in progress.
template <class Base>
void attach_companion(caf::mixin::actor_widget<Base>& widget) {
  widget.init(*common_actor_system);
  caf::actor_companion* companion = widget.self();
  companion->on_exit([] {});
  companion->attach_functor([companion] { companion->on_enqueue(nullptr); });
}
