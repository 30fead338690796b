/*
 * Plays a FIDO2 key's side of the exchange with libfido2: receive() takes one command from the
 * transport and prepares a reply, and answer() hands that reply over once to the read that asks
 * for the same command. CTAP2 requests are dispatched on their first byte and decoded with
 * cbor_decode. Replies are a status byte, followed on success by a cbor_writer body. The PIN token
 * is the state shared across commands: a correct getPinToken sets it, a wrong PIN clears it, and
 * metadata is given only when its pinAuth is an HMAC under that token. agreement_ both publishes
 * the public point and derives the secret that decrypts the PIN hash and encrypts the token.
 */
#include "fake_ctap2_device.hpp"

#include <algorithm>
#include <cstring>

#include <fido/param.h>

#include "mini_cbor.hpp"

namespace {

// CTAP2 command bytes and status codes.
constexpr uint8_t cmd_get_info = 0x04;
constexpr uint8_t cmd_client_pin = 0x06;
constexpr uint8_t cmd_credential_management = 0x0a;
constexpr uint8_t cmd_credential_management_preview = 0x41;

constexpr uint8_t status_ok = 0x00;
constexpr uint8_t status_invalid_command = 0x01;
constexpr uint8_t status_invalid_parameter = 0x02;
constexpr uint8_t status_invalid_cbor = 0x12;
constexpr uint8_t status_pin_invalid = 0x31;
constexpr uint8_t status_pin_auth_invalid = 0x33;
constexpr uint8_t status_pin_auth_blocked = 0x34;
constexpr uint8_t status_pin_not_set = 0x35;

// clientPIN subcommands are read from key 2 of the request and the credential-management
// subcommand from key 1. The metadata value 1 is also the single byte that pinAuth is computed
// over.
constexpr int64_t client_pin_get_key_agreement = 2;
constexpr int64_t client_pin_get_pin_token = 5;
constexpr int64_t credential_management_metadata = 1;

// An error reply is just the status byte, with no CBOR body after it.
byte_buffer status_only(uint8_t status) {
  return byte_buffer{status};
}

byte_buffer ok_with(const cbor_writer& body) {
  byte_buffer reply{status_ok};
  reply.insert(reply.end(), body.out.begin(), body.out.end());
  return reply;
}

// Decoded byte strings are held as std::string, so they are turned back into byte buffers before
// crypto or comparison.
byte_buffer as_buffer(const std::string& s) {
  return byte_buffer(s.begin(), s.end());
}

// Yields the entry only when it is a byte string, so a missing key and a wrong type both come back
// as nullptr. Lookup goes through find(), which only matches integer keys.
const cbor_value* find_bytes(const cbor_value& map, int64_t key) {
  auto value = map.find(key);
  return value != nullptr && value->type == cbor_value::kind::bytes ? value
                                                                    : nullptr;
}

} // namespace

void fake_ctap2_device::receive(uint8_t cmd, const uint8_t* data, size_t size) {
  // Every command replaces the pending answer. A command that gets no reply, such as INIT without
  // an 8-byte nonce or an empty CBOR frame, leaves answer_ empty, so the following read gets -1.
  answer_cmd_ = cmd;
  answer_.reset();
  if (cmd == CTAP_CMD_INIT && size == 8) {
    // nonce, channel id, CTAPHID version 2, device version 1.0.0,
    // capabilities: CBOR, no CTAP1 messages
    byte_buffer reply(data, data + size);
    // With the 8-byte nonce echoed first, the INIT reply is 8 + 9 = 17 bytes.
    reply.insert(reply.end(), {0x00, 0x00, 0x00, 0x01, 2, 1, 0, 0,
                               FIDO_CAP_CBOR | FIDO_CAP_NMSG});
    answer_ = std::move(reply);
  } else if (cmd == CTAP_CMD_CBOR && size > 0) {
    answer_ = cbor_command(data, size);
  }
}

int fake_ctap2_device::answer(uint8_t cmd, uint8_t* buf, size_t size) {
  // A reply is never truncated: a buffer smaller than the answer gets -1 and the answer stays
  // pending.
  if (!answer_ || cmd != answer_cmd_ || answer_->size() > size)
    return -1;
  std::copy(answer_->begin(), answer_->end(), buf);
  int n = static_cast<int>(answer_->size());
  // Each answer is delivered once; a second read for the same command gets -1.
  answer_.reset();
  return n;
}

byte_buffer fake_ctap2_device::cbor_command(const uint8_t* data, size_t size) {
  // getInfo takes no parameters, so any byte after the command byte makes it an invalid parameter.
  if (data[0] == cmd_get_info)
    return size == 1 ? get_info() : status_only(status_invalid_parameter);
  // Every other command must carry exactly one CBOR map filling the rest of the frame. A lone
  // command byte decodes zero bytes and so reports invalid CBOR, even for an unknown command.
  auto request = cbor_decode(data + 1, size - 1);
  if (!request || request->type != cbor_value::kind::map)
    return status_only(status_invalid_cbor);
  switch (data[0]) {
    case cmd_client_pin:
      return client_pin(*request);
    case cmd_credential_management:
    case cmd_credential_management_preview:
      return credential_management(*request);
  }
  // Only a well-formed map with an unknown command byte reaches this status.
  return status_only(status_invalid_command);
}

byte_buffer fake_ctap2_device::get_info() const {
  cbor_writer info;
  info.map(4);
  info.integer(1).array(1).text("FIDO_2_0");
  info.integer(3).bytes(byte_buffer(16, 0x42)); // AAGUID
  info.integer(4).map(3); // in CTAP2 canonical order: shorter keys first
  info.text("rk").boolean(true);
  info.text("credMgmt").boolean(true);
  // The clientPin option is true only when the settings hold a PIN, which is what separates the
  // PinSet and NoPin cases.
  info.text("clientPin").boolean(config_.pin.has_value());
  info.integer(6).array(1).integer(1); // PIN protocol 1
  return ok_with(info);
}

byte_buffer fake_ctap2_device::client_pin(const cbor_value& request) {
  auto protocol = request.find(1);
  auto subcommand = request.find(2);
  // pinProtocol (key 1) must be 1 and a subcommand (key 2) must be present before anything else is
  // looked at.
  if (protocol == nullptr || protocol->integer != 1 || subcommand == nullptr)
    return status_only(status_invalid_parameter);
  if (subcommand->integer == client_pin_get_key_agreement) {
    cbor_writer reply;
    // The reply is a one-entry map whose key 1 holds a five-entry COSE key.
    reply.map(1).integer(1).map(5);
    reply.integer(1).integer(2);   // kty: EC2
    reply.integer(3).integer(-25); // alg: ECDH-ES + HKDF-256
    reply.integer(-1).integer(1);  // crv: P-256
    reply.integer(-2).bytes(agreement_.public_x());
    reply.integer(-3).bytes(agreement_.public_y());
    return ok_with(reply);
  }
  if (subcommand->integer == client_pin_get_pin_token)
    return pin_token(request);
  return status_only(status_invalid_command);
}

byte_buffer fake_ctap2_device::pin_token(const cbor_value& request) {
  // A missing PIN is checked before the blocked flag, so a key with no PIN reports not set even
  // when pin_blocked is true. Blocking comes only from the settings; wrong PINs are never counted
  // here.
  if (!config_.pin)
    return status_only(status_pin_not_set);
  if (config_.pin_blocked)
    return status_only(status_pin_auth_blocked);
  auto platform_key = request.find(3);
  auto pin_hash_enc = find_bytes(request, 6);
  // The platform key (key 3) must be present, and pinHashEnc (key 6) must be exactly one 16-byte
  // AES block.
  if (platform_key == nullptr || pin_hash_enc == nullptr
      || pin_hash_enc->bytes.size() != 16)
    return status_only(status_invalid_parameter);
  auto x = find_bytes(*platform_key, -2);
  auto y = find_bytes(*platform_key, -3);
  if (x == nullptr || y == nullptr)
    return status_only(status_invalid_parameter);
  // The secret comes from ECDH between agreement_ and the platform's point; if it cannot be
  // derived, the request is rejected as an invalid parameter.
  auto secret = agreement_.shared_secret(as_buffer(x->bytes), as_buffer(y->bytes));
  if (!secret)
    return status_only(status_invalid_parameter);
  auto pin_hash = aes256_cbc(*secret, as_buffer(pin_hash_enc->bytes), false);
  auto expected = sha256(*config_.pin);
  // The decrypted value is compared with the first 16 bytes of SHA-256 of the configured PIN.
  expected.resize(16);
  if (pin_hash != expected) {
    // A wrong PIN also drops any token handed out earlier, so a later metadata request fails its
    // pinAuth check.
    pin_token_.reset();
    return status_only(status_pin_invalid);
  }
  // Each correct PIN gets a fresh 32-byte token, returned under key 2 encrypted with the same
  // shared secret.
  pin_token_ = random_bytes(32);
  cbor_writer reply;
  reply.map(1).integer(2).bytes(aes256_cbc(*secret, *pin_token_, true));
  return ok_with(reply);
}

byte_buffer fake_ctap2_device::credential_management(const cbor_value& request) {
  auto subcommand = request.find(1);
  auto protocol = request.find(3);
  auto auth = find_bytes(request, 4);
  // Only the metadata subcommand is served; every other subcommand is reported as an invalid
  // command before pinAuth is looked at.
  if (subcommand == nullptr
      || subcommand->integer != credential_management_metadata)
    return status_only(status_invalid_command);
  // pinProtocol (key 3) must be 1, pinAuth (key 4) must be bytes, and a token must be held;
  // otherwise pinAuth is invalid.
  if (protocol == nullptr || protocol->integer != 1 || auth == nullptr
      || !pin_token_)
    return status_only(status_pin_auth_invalid);
  auto expected = hmac_sha256(
    *pin_token_, byte_buffer{static_cast<uint8_t>(credential_management_metadata)});
  // pinAuth is the first 16 bytes of HMAC-SHA-256 under the token over the single subcommand byte
  // 0x01.
  expected.resize(16);
  if (as_buffer(auth->bytes) != expected)
    return status_only(status_pin_auth_invalid);
  // Counted only after pinAuth matches, so tests can tell a PIN that passed from one that did not.
  ++metadata_given;
  cbor_writer reply;
  reply.map(2);
  reply.integer(1).integer(0);  // existing resident credentials
  reply.integer(2).integer(25); // remaining
  return ok_with(reply);
}
