/*
 * Implements the authenticator side of CTAP2 PIN protocol 1 on OpenSSL. The constructor generates
 * a P-256 key and splits its exported public point into 32-byte x and y, which the accessors hand
 * out. shared_secret imports the platform's point, runs ECDH against the held key and returns
 * SHA-256 of the result. The free AES, HMAC, hash and random helpers throw std::runtime_error
 * through require on any failure, while shared_secret reports bad peer input as nullopt instead.
 */
#include "pin_protocol_one.hpp"

#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace {

// One P-256 coordinate and the ECDH output are both 32 bytes, so an uncompressed point is 1 + 2 *
// 32 = 65 bytes.
constexpr size_t coordinate_size = 32;

void require(bool ok, const char* what) {
  if (!ok)
    throw std::runtime_error(what);
}

// Builds the uncompressed encoding of a point: the 0x04 prefix, then x, then y.
byte_buffer uncompressed_point(const byte_buffer& x, const byte_buffer& y) {
  byte_buffer point{0x04};
  point.insert(point.end(), x.begin(), x.end());
  point.insert(point.end(), y.begin(), y.end());
  return point;
}

} // namespace

pin_protocol_one::pin_protocol_one()
  : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {
  require(key_ != nullptr, "EC key generation failed");
  // The buffer is exactly 65 bytes, and the export must fill all of it with a 0x04 prefix; any
  // other encoding throws rather than yielding wrong coordinates.
  byte_buffer point(1 + 2 * coordinate_size);
  size_t size = 0;
  require(EVP_PKEY_get_octet_string_param(key_, OSSL_PKEY_PARAM_PUB_KEY,
                                          point.data(), point.size(), &size)
            == 1
            && size == point.size() && point[0] == 0x04,
          "EC public key export failed");
  // With the prefix at byte 0, x is bytes 1 to 32 and y is bytes 33 to 64.
  x_.assign(point.begin() + 1, point.begin() + 1 + coordinate_size);
  y_.assign(point.begin() + 1 + coordinate_size, point.end());
}

pin_protocol_one::~pin_protocol_one() {
  EVP_PKEY_free(key_);
}

std::optional<byte_buffer>
pin_protocol_one::shared_secret(const byte_buffer& peer_x,
                                const byte_buffer& peer_y) const {
  // Coordinates of any other length are refused before OpenSSL sees them.
  if (peer_x.size() != coordinate_size || peer_y.size() != coordinate_size)
    return std::nullopt;
  auto point = uncompressed_point(peer_x, peer_y);
  // Kept in a writable array because OSSL_PARAM_construct_utf8_string takes a non-const pointer.
  char group[] = "P-256";
  OSSL_PARAM params[] = {
    OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
    OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                      point.size()),
    OSSL_PARAM_construct_end()};
  EVP_PKEY* peer = nullptr;
  EVP_PKEY_CTX* import = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  bool imported = import != nullptr && EVP_PKEY_fromdata_init(import) == 1
                  && EVP_PKEY_fromdata(import, &peer, EVP_PKEY_PUBLIC_KEY,
                                       params)
                       == 1;
  // The import context is freed on both paths before the result is checked; a failed import gives
  // nullopt.
  EVP_PKEY_CTX_free(import);
  if (!imported)
    return std::nullopt;
  // P-256 ECDH yields the 32-byte x coordinate, and the z_size check turns any other length into
  // nullopt.
  byte_buffer z(coordinate_size);
  size_t z_size = z.size();
  EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new(key_, nullptr);
  bool derived = derive != nullptr && EVP_PKEY_derive_init(derive) == 1
                 && EVP_PKEY_derive_set_peer(derive, peer) == 1
                 && EVP_PKEY_derive(derive, z.data(), &z_size) == 1
                 && z_size == coordinate_size;
  // The derive context and the imported peer key are freed whether or not derivation succeeded.
  EVP_PKEY_CTX_free(derive);
  EVP_PKEY_free(peer);
  if (!derived)
    return std::nullopt;
  byte_buffer secret(SHA256_DIGEST_LENGTH);
  SHA256(z.data(), z.size(), secret.data());
  return secret;
}

byte_buffer aes256_cbc(const byte_buffer& key, const byte_buffer& data,
                       bool encrypt) {
  // With padding off, output length equals input length, so no final call is needed: 48 bytes in
  // gives 48 bytes out.
  require(key.size() == 32 && data.size() % 16 == 0, "bad AES input");
  const unsigned char iv[16] = {};
  byte_buffer out(data.size());
  int size = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  bool ok = ctx != nullptr
            && EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(),
                                 iv, encrypt ? 1 : 0)
                 == 1
            && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1
            && EVP_CipherUpdate(ctx, out.data(), &size, data.data(),
                                static_cast<int>(data.size()))
                 == 1;
  EVP_CIPHER_CTX_free(ctx);
  // The context is freed before require can throw, so a failure does not leak it.
  require(ok && static_cast<size_t>(size) == data.size(), "AES failed");
  return out;
}

byte_buffer hmac_sha256(const byte_buffer& key, const byte_buffer& data) {
  byte_buffer mac(SHA256_DIGEST_LENGTH);
  unsigned int size = 0;
  require(HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
               data.data(), data.size(), mac.data(), &size)
            != nullptr,
          "HMAC failed");
  return mac;
}

byte_buffer sha256(const std::string& data) {
  byte_buffer digest(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         digest.data());
  return digest;
}

byte_buffer random_bytes(size_t count) {
  byte_buffer out(count);
  require(RAND_bytes(out.data(), static_cast<int>(count)) == 1,
          "RAND_bytes failed");
  return out;
}
