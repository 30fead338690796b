#include "common/config.hpp"

#include <string>
#include <typeindex>

#include <caf/atom.hpp>
#include <caf/io/middleman.hpp>
#include <caf/make_type_erased_value.hpp>
#include <caf/message.hpp>

#include "common/bounded_read_multiplexer.hpp"
#include "common/errors.hpp"
#include "common/fido_otp_actor.hpp"
#include "common/fido_types.hpp"

zelv_common_config::zelv_common_config() {
  load<caf::io::middleman, bounded_read_multiplexer>();
  // CAF's default work-stealing scheduler keeps every idle worker polling
  // (each wakes about every 10 ms), so a service that answers one request a
  // second kept several percent of a core busy doing nothing, and so did the
  // desktop program. Work-sharing workers sleep on a condition variable
  // until there is work. The policy is local to each process: it is not
  // part of the connection's handshake and changes no message.
  set("scheduler.policy", caf::atom("sharing"));
}

zelv_common_config& common_config = *new zelv_common_config;

caf::actor_system* common_actor_system = nullptr;

namespace {

// CAF 0.17 keeps its registry of message types per configuration and names
// each type by its registered name on the wire. Atoms need no registration:
// they travel as their 64-bit encoded text.
template <class T>
void add_type(caf::actor_system_config& cfg, std::string name) {
  cfg.type_names_by_rtti.emplace(std::type_index(typeid(T)), name);
  cfg.value_factories_by_name.emplace(std::move(name),
                                      &caf::make_type_erased_value<T>);
  cfg.value_factories_by_rtti.emplace(std::type_index(typeid(T)),
                                      &caf::make_type_erased_value<T>);
}

template <caf::type_id_t I>
void add_block_entry(caf::actor_system_config& cfg) {
  using type = typename caf::type_by_id<I>::type;
  if constexpr (!caf::is_atom_constant<type>::value)
    add_type<type>(cfg, caf::type_name_by_id<I>::value);
}

template <caf::type_id_t... Is>
void add_block(caf::actor_system_config& cfg,
               std::integer_sequence<caf::type_id_t, Is...>) {
  (add_block_entry<caf::id_block::fido_types::begin + Is>(cfg), ...);
}

std::string render_category(uint8_t code, caf::atom_value category,
                            const caf::message& context) {
  return print_error(caf::error{code, category, context});
}

} // namespace

void register_fido_types(caf::actor_system_config& cfg) {
  using block = caf::id_block::fido_types;
  add_block(cfg, std::make_integer_sequence<caf::type_id_t,
                                            block::end - block::begin>{});
  cfg.add_message_type<fido_otp_actor>("fido_otp_actor");
  cfg.add_error_category(general_error_category, render_category);
  cfg.add_error_category(fido_error_category, render_category);
  cfg.add_error_category(caf::atom("system"), render_category);
  cfg.add_message_types<caf::id_block::io_module>();
  cfg.add_message_types<caf::id_block::core_module>();
}
