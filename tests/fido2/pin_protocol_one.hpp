#pragma once

// The authenticator's side of CTAP2 PIN protocol 1: a P-256 key-agreement key,
// the shared secret SHA-256(ECDH x), AES-256-CBC with a zero IV, and
// HMAC-SHA-256.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using byte_buffer = std::vector<uint8_t>;

class pin_protocol_one {
public:
  pin_protocol_one();
  ~pin_protocol_one();
  pin_protocol_one(const pin_protocol_one&) = delete;
  pin_protocol_one& operator=(const pin_protocol_one&) = delete;

  /// Affine coordinates of the public key-agreement key, 32 bytes each.
  const byte_buffer& public_x() const { return x_; }
  const byte_buffer& public_y() const { return y_; }

  /// SHA-256 of the ECDH x coordinate with the platform's public key; nullopt
  /// when the coordinates are not a point on P-256.
  std::optional<byte_buffer> shared_secret(const byte_buffer& peer_x,
                                           const byte_buffer& peer_y) const;

private:
  struct evp_pkey_st* key_;
  byte_buffer x_;
  byte_buffer y_;
};

/// AES-256-CBC with a zero IV and no padding; `data` is a multiple of 16.
byte_buffer aes256_cbc(const byte_buffer& key, const byte_buffer& data,
                       bool encrypt);

byte_buffer hmac_sha256(const byte_buffer& key, const byte_buffer& data);

byte_buffer sha256(const std::string& data);

byte_buffer random_bytes(size_t count);
