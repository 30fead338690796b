#pragma once

// The message vocabulary that velkaris and TrivondM7 share: one type-ID block
// named `fido_types`, first ID 200, thirty entries in a fixed order. The
// order is part of the protocol; never insert, remove or reorder entries.
//
// Atoms are CAF 0.17 atom constants whose text is the name without the
// `_atom` suffix (at most ten characters). `actor_fido_otp` does not fit and
// travels as "fido_otp". Atoms with the texts "get", "reset" and "tick" are
// the same types as CAF's own `caf::get_atom`, `caf::reset_atom` and
// `caf::tick_atom`.

#include <cstdint>
#include <string>
#include <vector>

#include <caf/atom.hpp>
#include <caf/type_id.hpp>

#include "common/errors.hpp"
#include "common/otp_token_info.hpp"
#include "common/pin_policy_result.hpp"

// Assigns the next ID of the block to `type` under the registered `name`.
#define FIDO_ADD_TYPE_ID(fido_type, fido_name) \
  namespace caf { \
  template <> \
  struct type_id<fido_type> { \
    static constexpr type_id_t value \
      = id_block::fido_types_first_type_id \
        + (__COUNTER__ - id_block::fido_types_type_id_counter_init - 1); \
  }; \
  template <> \
  struct type_by_id<type_id<fido_type>::value> { \
    using type = fido_type; \
  }; \
  template <> \
  struct type_name<fido_type> { \
    static constexpr const char* value = fido_name; \
  }; \
  template <> \
  struct type_name_by_id<type_id<fido_type>::value> : type_name<fido_type> {}; \
  }

// Declares an atom constant and gives it the next ID of the block. An atom
// prints as its registered name followed by "()".
#define FIDO_ADD_ATOM(atom_name, atom_text) \
  using atom_name = caf::atom_constant<caf::atom(atom_text)>; \
  namespace caf { \
  template <> \
  inline std::string to_string<atom(atom_text)>(const ::atom_name&) { \
    return #atom_name "()"; \
  } \
  } \
  FIDO_ADD_TYPE_ID(atom_name, #atom_name)


CAF_BEGIN_TYPE_ID_BLOCK(fido_types, caf::first_custom_type_id)

  FIDO_ADD_TYPE_ID(general_error, "general_error")      // 200
  FIDO_ADD_ATOM(hello_atom, "hello")                     // 201
  FIDO_ADD_ATOM(get_atom, "get")                         // 202
  FIDO_ADD_ATOM(name_atom, "name")                       // 203
  FIDO_ADD_ATOM(otp_atom, "otp")                         // 204
  FIDO_ADD_ATOM(actor_fido_otp, "fido_otp")              // 205
  FIDO_ADD_ATOM(set_atom, "set")                         // 206
  FIDO_ADD_ATOM(progress_atom, "progress")               // 207
  FIDO_ADD_ATOM(tick_atom, "tick")                       // 208
  FIDO_ADD_TYPE_ID(OtpTokenInfo, "OtpTokenInfo")        // 209
  FIDO_ADD_ATOM(info_atom, "info")                       // 210
  FIDO_ADD_ATOM(reset_atom, "reset")                     // 211
  FIDO_ADD_ATOM(start_atom, "start")                     // 212
  FIDO_ADD_ATOM(stop_atom, "stop")                       // 213
  FIDO_ADD_ATOM(init_atom, "init")                       // 214
  FIDO_ADD_ATOM(msg_atom, "msg")                         // 215
  FIDO_ADD_TYPE_ID(fido_error, "fido_error")            // 216
  FIDO_ADD_TYPE_ID(OtpTokenInfoList, "vector<OtpTokenInfo>") // 217
  FIDO_ADD_ATOM(has_atom, "has")                         // 218
  FIDO_ADD_ATOM(access_atom, "access")                   // 219
  FIDO_ADD_ATOM(verify_atom, "verify")                   // 220
  FIDO_ADD_ATOM(enable_atom, "enable")                   // 221
  FIDO_ADD_ATOM(check_atom, "check")                     // 222
  FIDO_ADD_ATOM(pin_atom, "pin")                         // 223
  FIDO_ADD_ATOM(change_atom, "change")                   // 224
  FIDO_ADD_ATOM(expire_atom, "expire")                   // 225
  FIDO_ADD_ATOM(hwaccess_atom, "hwaccess")               // 226
  FIDO_ADD_ATOM(policy_atom, "policy")                   // 227
  FIDO_ADD_ATOM(compliant_atom, "compliant")             // 228
  FIDO_ADD_TYPE_ID(PinPolicyResult, "PinPolicyResult")  // 229

CAF_END_TYPE_ID_BLOCK(fido_types)

static_assert(caf::type_id<general_error>::value == 200);
static_assert(caf::type_id<OtpTokenInfo>::value == 209);
static_assert(caf::type_id<fido_error>::value == 216);
static_assert(caf::type_id<OtpTokenInfoList>::value == 217);
static_assert(caf::type_id<PinPolicyResult>::value == 229);
static_assert(caf::id_block::fido_types::end == 230);

static_assert(caf::type_id<general_error>::value
              == static_cast<caf::type_id_t>(general_error_category));
static_assert(caf::type_id<fido_error>::value
              == static_cast<caf::type_id_t>(fido_error_category));
