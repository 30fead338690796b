/*
 * Builds the guard whose release sends (enable_atom) to the page, and sends nothing for an empty
 * handle.
 */
#include "desktop/forms/reenable_guard.hpp"

#include <caf/send.hpp>

#include "common/fido_types.hpp"

reenable_guard make_reenable_guard(caf::actor page) {
  return reenable_guard{nullptr, [page = std::move(page)](void*) {
                          if (page)
                            caf::anon_send(page, enable_atom::value);
                        }};
}
