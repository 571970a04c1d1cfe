/*
 * Builds the server's TLS context and carries Thrift bytes over a blocking TLS connection. A
 * TlsTransport is made from such a context, must complete handshake() before data is exchanged,
 * and then turns OpenSSL results into Thrift's conventions: a byte count, 0 at a TLS close, or an
 * exception.
 */
#include "tls.h"

#include <openssl/err.h>
#include <thrift/transport/TTransportException.h>

#include <cstdio>

namespace hsim {
namespace {

using apache::thrift::transport::TTransportException;

std::string lastSslError() {
  char text[256] = "no reason given";
  // Takes the oldest queued error, usually nearest the cause; the default text stays when the
  // queue is empty.
  if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

}  // namespace

SslContext makeServerContext(const std::string& certificate, const std::string& key, std::string& problem) {
  SslContext context(SSL_CTX_new(TLS_server_method()));
  if (!context) {
    problem = "no TLS context: " + lastSslError();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION);
  // With partial writes, SSL_write may return before everything is sent, so callers must advance
  // by its result. The second mode lets a retry pass the same bytes from another address.
  SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(context.get(), certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    problem = "cannot load " + certificate + " and " + key + ": " + lastSslError();
    return nullptr;
  }
  return context;
}

TlsTransport::TlsTransport(int fd, SSL_CTX* context, std::shared_ptr<apache::thrift::TConfiguration> config)
    : TVirtualTransport(std::move(config)), ssl_(SSL_new(context)) {
  if (ssl_ != nullptr) SSL_set_fd(ssl_, fd);
}

TlsTransport::~TlsTransport() { SSL_free(ssl_); }

bool TlsTransport::handshake() {
  if (ssl_ == nullptr) return false;
  if (SSL_accept(ssl_) == 1) return true;
  std::fprintf(stderr, "host-sim: TLS handshake failed: %s\n", lastSslError().c_str());
  return false;
}

uint32_t TlsTransport::read(uint8_t* buffer, uint32_t length) {
  const int got = SSL_read(ssl_, buffer, static_cast<int>(std::min<uint32_t>(length, 1u << 30)));
  if (got > 0) return static_cast<uint32_t>(got);
  const int error = SSL_get_error(ssl_, got);
  ERR_clear_error();
  // Only the peer's TLS close counts as a normal end; a connection that breaks off without one
  // throws.
  if (error == SSL_ERROR_ZERO_RETURN) return 0;
  throw TTransportException(TTransportException::UNKNOWN, "TLS read failed");
}

void TlsTransport::write(const uint8_t* bytes, uint32_t length) {
  while (length > 0) {
    // The cap keeps the length within int. The loop sends what a partial write left over.
    const int put = SSL_write(ssl_, bytes, static_cast<int>(std::min<uint32_t>(length, 1u << 30)));
    if (put <= 0) {
      ERR_clear_error();
      throw TTransportException(TTransportException::UNKNOWN, "TLS write failed");
    }
    bytes += put;
    length -= static_cast<uint32_t>(put);
  }
}

}  // namespace hsim
