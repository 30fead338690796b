/*
 * A minimal RFB (VNC) client for the tests: it connects, runs the version handshake to learn the
 * server's security types, then sends a chosen type and, for VNC authentication, answers the DES
 * challenge, returning the server's security result. The calls follow the protocol's order:
 * security_types() before authenticate(), each once on a connection. Every read and write on the
 * socket gives up after ten seconds.
 */
#include "tests/vnc/rfb_client.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/evp.h>

RfbClient::RfbClient(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // Only literal addresses and ports are taken, so no name lookup happens; the first result is
  // used.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
    throw std::runtime_error("not an address: " + host);
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> address{found, freeaddrinfo};
  fd_ = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (fd_ < 0)
    throw std::runtime_error("socket failed");
  timeval limit{10, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd_, found->ai_addr, found->ai_addrlen) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot connect to " + host + " port " + std::to_string(port) + ": "
                             + std::strerror(errno));
  }
}

RfbClient::~RfbClient() {
  ::close(fd_);
}

bool RfbClient::read_exactly(void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    auto got = ::recv(fd_, bytes, size, 0);
    // Zero means the server closed the connection; a negative result includes the ten-second
    // receive timeout.
    if (got <= 0)
      return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

void RfbClient::write_all(const void* data, size_t size) {
  if (::send(fd_, data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
    throw std::runtime_error("the server took no more");
}

std::vector<uint8_t> RfbClient::security_types() {
  std::array<char, 12> version{};
  if (!read_exactly(version.data(), version.size()))
    throw std::runtime_error("the server sent no protocol version");
  if (std::string(version.data(), 4) != "RFB ")
    throw std::runtime_error("not a VNC server: " + std::string(version.data(), version.size()));
  // The client answers with version 3.8, whose handshake follows: one count byte, then that many
  // security types.
  write_all("RFB 003.008\n", 12);
  uint8_t count = 0;
  if (!read_exactly(&count, 1))
    throw std::runtime_error("the server sent no security types");
  std::vector<uint8_t> types(count);
  // A count of zero gives an empty list; any bytes that follow it are left unread.
  if (count > 0 && !read_exactly(types.data(), count))
    throw std::runtime_error("the server sent fewer security types than it said");
  return types;
}

std::optional<uint32_t> RfbClient::authenticate(uint8_t type, const std::string& password) {
  write_all(&type, 1);
  // Type 2 is VNC authentication: a 16-byte challenge comes back encrypted with the password.
  // Other types send nothing more before the result.
  if (type == 2) {
    std::string challenge(16, '\0');
    if (!read_exactly(challenge.data(), challenge.size()))
      return std::nullopt;
    auto response = vnc_password_response(challenge, password);
    write_all(response.data(), response.size());
  }
  uint32_t verdict = 0;
  if (!read_exactly(&verdict, sizeof verdict))
    return std::nullopt;
  // The 4-byte security result comes in network byte order; in RFB 0 means accepted.
  return ntohl(verdict);
}

std::string vnc_password_response(const std::string& challenge, const std::string& password) {
  std::array<unsigned char, 8> key{};
  // Only the first 8 password bytes count, and a shorter password leaves the rest of the key zero.
  // Each byte has its bits reversed, as VNC authentication's DES key needs, e.g. 0x01 becomes
  // 0x80.
  for (size_t i = 0; i < key.size() && i < password.size(); ++i) {
    auto byte = static_cast<unsigned char>(password[i]);
    unsigned char reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (byte & (1u << bit))
        reversed = static_cast<unsigned char>(reversed | (0x80u >> bit));
    key[i] = reversed;
  }
  // Triple DES with one key three times over is single DES, which OpenSSL 3
  // keeps only in its legacy provider.
  std::array<unsigned char, 24> triple{};
  // The 8-byte key repeated three times fills the 24 bytes.
  for (size_t i = 0; i < triple.size(); ++i)
    triple[i] = key[i % key.size()];
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher{EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free};
  std::string response(challenge.size(), '\0');
  int written = 0;
  // ECB with padding off encrypts the 16-byte challenge as two 8-byte blocks into exactly 16
  // bytes; any other count written is taken as a failure.
  if (!cipher || EVP_EncryptInit_ex(cipher.get(), EVP_des_ede3_ecb(), nullptr, triple.data(), nullptr) != 1
      || EVP_CIPHER_CTX_set_padding(cipher.get(), 0) != 1
      || EVP_EncryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(response.data()), &written,
                           reinterpret_cast<const unsigned char*>(challenge.data()),
                           static_cast<int>(challenge.size()))
           != 1
      || written != static_cast<int>(challenge.size()))
    throw std::runtime_error("DES failed");
  return response;
}
