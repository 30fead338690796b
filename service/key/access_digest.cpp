/*
 * Hashes an access code into its 16-byte stored form with OpenSSL's one-shot MD5, and tells the
 * all-zero digest that means no code is set.
 */
#include "service/key/access_digest.hpp"

#include <algorithm>

#include <openssl/evp.h>

std::array<uint8_t, 16> access_digest(const std::string& code) {
  std::array<uint8_t, 16> digest{};
  unsigned int size = 0;
  EVP_Digest(code.data(), code.size(), digest.data(), &size, EVP_md5(), nullptr);
  return digest;
}

bool is_empty_digest(const std::array<uint8_t, 16>& digest) {
  return std::all_of(digest.begin(), digest.end(),
                     [](uint8_t b) { return b == 0; });
}
