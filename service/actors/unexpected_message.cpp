/*
 * Answers unknown messages with unexpected_message and notes them by shape only. shape_of walks
 * the elements, printing atoms as their text and every other element as its portable type name, so
 * no value reaches the note.
 */
#include "service/actors/unexpected_message.hpp"

#include <string>

#include <caf/actor_system.hpp>
#include <caf/atom.hpp>
#include <caf/sec.hpp>
#include <caf/type_erased_tuple.hpp>
#include <caf/type_nr.hpp>
#include <caf/uniform_type_info_map.hpp>

#include "common/peer_notes.hpp"

namespace {

// "('verify', 'access', @str)" for a message of two atoms and a string.
std::string shape_of(caf::scheduled_actor* self,
                     const caf::type_erased_tuple& content) {
  std::string shape = "(";
  for (size_t i = 0; i < content.size(); ++i) {
    if (i > 0)
      shape += ", ";
    const auto type = content.type(i);
    if (type.first == caf::type_nr<caf::atom_value>::value)
      shape += "'" + to_string(content.get_as<caf::atom_value>(i)) + "'";
    else
      shape += self->system().types().portable_name(type);
  }
  return shape + ")";
}

} // namespace

caf::result<caf::message> drop_unexpected(caf::scheduled_actor* self,
                                          caf::message_view& x) {
  peer_warning("*** unexpected message [id: {}, name: {}]: {}", self->id(),
               self->name(), shape_of(self, x.content()));
  // This error becomes the answer to a request, so its sender gets a failure instead of no reply.
  return caf::sec::unexpected_message;
}
