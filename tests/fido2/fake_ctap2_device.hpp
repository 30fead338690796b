#pragma once

// A FIDO2 key as libfido2 meets it through custom transport functions: it
// answers CTAPHID INIT and the CTAP2 commands getInfo, clientPIN (key
// agreement and PIN token, PIN protocol 1) and credential management's
// metadata, which it gives only to a holder of a PIN token.

#include <cstdint>
#include <optional>
#include <string>

#include "pin_protocol_one.hpp"

struct cbor_value;

class fake_ctap2_device {
public:
  struct settings {
    /// The FIDO2 PIN; none when no PIN is set.
    std::optional<std::string> pin;
    /// PIN authentication blocked until the key is plugged in again.
    bool pin_blocked = false;
    /// False: the key is gone by the time libfido2 opens it.
    bool opens = true;
  };

  explicit fake_ctap2_device(settings config) : config_(std::move(config)) {
  }

  const settings& config() const {
    return config_;
  }

  /// One command from libfido2 (CTAPHID command byte without the frame bit).
  void receive(uint8_t cmd, const uint8_t* data, size_t size);

  /// Copies the answer to the last command into `buf`; its size, or -1 when
  /// there is none for `cmd` or it does not fit.
  int answer(uint8_t cmd, uint8_t* buf, size_t size);

  /// Counted by the I/O functions that libfido2 opens and closes it with.
  int opened = 0;
  int closed = 0;
  /// Credential-management metadata handed out, i.e. PIN checks passed.
  int metadata_given = 0;

private:
  byte_buffer cbor_command(const uint8_t* data, size_t size);
  byte_buffer get_info() const;
  byte_buffer client_pin(const cbor_value& request);
  byte_buffer pin_token(const cbor_value& request);
  byte_buffer credential_management(const cbor_value& request);

  settings config_;
  pin_protocol_one agreement_;
  std::optional<byte_buffer> pin_token_;
  uint8_t answer_cmd_ = 0;
  std::optional<byte_buffer> answer_;
};
