/*
 * Keeps the key's access code as a salted PBKDF2-HMAC-SHA256 hash and checks calls against it. A
 * new code gets a fresh 16-byte random salt and 10000 iterations. A check rehashes with the stored
 * salt and count and compares the results in constant time. check_access_code and
 * guard_application add the lock state and the wrong-try counter on top of this.
 */
#include "platform/qv_manager/access_code.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "platform/qv_interface/qv_interface.hpp"
#include "platform/qv_manager/qv_manager_status.hpp"

namespace qvsim {

namespace {

constexpr uint32_t hash_iterations = 10000;
constexpr size_t salt_size = 16;
constexpr size_t hash_size = 32;

std::string pbkdf2(const std::string& code, const std::string& salt,
                   uint32_t iterations) {
  std::string hash(hash_size, '\0');
  if (PKCS5_PBKDF2_HMAC(code.data(), static_cast<int>(code.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), static_cast<int>(iterations),
                        EVP_sha256(), static_cast<int>(hash.size()),
                        reinterpret_cast<unsigned char*>(hash.data()))
      != 1)
    throw std::runtime_error("PBKDF2 failed");
  return hash;
}

} // namespace

AccessCode make_access_code(const std::string& code) {
  AccessCode stored;
  stored.salt.resize(salt_size);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(stored.salt.data()),
                 static_cast<int>(stored.salt.size()))
      != 1)
    throw std::runtime_error("no random bytes for the salt");
  stored.iterations = hash_iterations;
  stored.hash = pbkdf2(code, stored.salt, stored.iterations);
  return stored;
}

bool access_code_matches(const AccessCode& stored, const std::string& code) {
  // Uses the stored iteration count rather than the constant, so a stored code still matches if
  // hash_iterations changes. CRYPTO_memcmp takes the same time wherever the bytes differ.
  const std::string hash = pbkdf2(code, stored.salt, stored.iterations);
  return hash.size() == stored.hash.size()
         && CRYPTO_memcmp(hash.data(), stored.hash.data(), hash.size()) == 0;
}

bool valid_code_argument(const uint8_t* code, uint32_t length) {
  // A null pointer passes only with length 0, which code_text turns into an empty string, meaning
  // no code.
  return code != nullptr || length == 0;
}

bool valid_new_code(const uint8_t* code, uint32_t length) {
  return code != nullptr && length > 0 && length <= max_access_code_size;
}

std::string code_text(const uint8_t* code, uint32_t length) {
  if (code == nullptr)
    return {};
  return std::string(reinterpret_cast<const char*>(code), length);
}

uint32_t check_access_code(KeyState& state, const std::string& code,
                           bool count_wrong) {
  if (state.locked())
    return qv_key_locked;
  // A call that brings no code has tried none: refused, but not a wrong try.
  // Otherwise a client that never passes the code on would lock the owner
  // out with its own requests.
  if (code.empty())
    return qv_wrong_access_code;
  // This dereferences access_code, so callers must first check that a code is set, as
  // guard_application does. A code longer than the maximum is rejected without hashing and counts
  // like any mismatch.
  if (code.size() <= max_access_code_size
      && access_code_matches(*state.access_code, code)) {
    // A right code resets the counter, so only wrong tries with no right one between them add up.
    state.wrong_tries = 0;
    return qv_ok;
  }
  if (count_wrong)
    ++state.wrong_tries;
  return qv_wrong_access_code;
}

uint32_t guard_application(KeyState& state, uint32_t app, const std::string& code) {
  // Application 1 and software mode pass unchecked. The lock test comes before the no-code test,
  // so a locked key refuses even when no code is set.
  if (!state.hardware_mode || app != qv_app_otp)
    return qv_ok;
  if (state.locked())
    return qv_key_locked;
  if (!state.access_code)
    return qv_ok;
  return check_access_code(state, code, true);
}

} // namespace qvsim
