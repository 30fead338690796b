/*
 * Computes one-time codes. hotp takes an HMAC of the 8-byte big-endian counter, truncates the MAC
 * to a 31-bit number, keeps the last `digits` decimal digits and zero-pads them. totp only derives
 * the counter from the time and the record's period.
 */
#include "platform/qv_manager/totp.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace qvsim {

std::string hotp(const std::string& secret, Algorithm algorithm,
                 uint32_t digits, uint64_t counter) {
  // The counter is laid out big-endian, with the lowest byte last: counter 1 gives seven zero
  // bytes and then 0x01.
  unsigned char message[8];
  for (int i = 7; i >= 0; --i) {
    message[i] = static_cast<unsigned char>(counter & 0xFF);
    counter >>= 8;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  const EVP_MD* md = algorithm == Algorithm::sha256 ? EVP_sha256() : EVP_sha1();
  if (HMAC(md, secret.data(), static_cast<int>(secret.size()), message,
           sizeof(message), mac, &mac_size) == nullptr)
    throw std::runtime_error("HMAC failed");
  // Dynamic truncation.
  const unsigned offset = mac[mac_size - 1] & 0x0F;
  // The offset is at most 15, so the reads reach mac[18], within even a 20-byte SHA-1 MAC. Masking
  // the top bit keeps the number below 2^31.
  const uint32_t binary = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24)
                          | (static_cast<uint32_t>(mac[offset + 1]) << 16)
                          | (static_cast<uint32_t>(mac[offset + 2]) << 8)
                          | static_cast<uint32_t>(mac[offset + 3]);
  uint32_t modulus = 1;
  for (uint32_t i = 0; i < digits; ++i)
    modulus *= 10;
  std::string code = std::to_string(binary % modulus);
  // Pads on the left to the full width: a remainder of 42 with 6 digits gives "000042".
  return std::string(digits - code.size(), '0') + code;
}

std::string totp(const KeyRecord& record, int64_t unix_time) {
  // Integer division yields the time step: at time 59 with a period of 30, the counter is 1.
  const uint64_t counter = record.period == 0
                             ? 0
                             : static_cast<uint64_t>(unix_time) / record.period;
  return hotp(record.secret, record.algorithm, record.digits, counter);
}

} // namespace qvsim
