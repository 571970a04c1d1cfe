// The simulated host's side of TLS: a server context holding one certificate chain and key
// (TLS 1.2 to 1.3), and a blocking Thrift transport over one accepted connection.
#pragma once

#include <openssl/ssl.h>
#include <thrift/TConfiguration.h>
#include <thrift/transport/TVirtualTransport.h>

#include <memory>
#include <string>

namespace hsim {

struct SslContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextFree>;

// A server context for the PEM chain at `certificate` and the key at `key`; null with the reason
// in `problem` when either does not load or they do not match.
SslContext makeServerContext(const std::string& certificate, const std::string& key, std::string& problem);

// Reads and writes through TLS on a blocking connected socket (not owned). A shutdown of the
// socket ends a pending read or handshake with an exception.
class TlsTransport : public apache::thrift::transport::TVirtualTransport<TlsTransport> {
 public:
  TlsTransport(int fd, SSL_CTX* context, std::shared_ptr<apache::thrift::TConfiguration> config);
  ~TlsTransport() override;
  TlsTransport(const TlsTransport&) = delete;
  TlsTransport& operator=(const TlsTransport&) = delete;

  // The server's handshake; false when it failed (the reason goes to the standard error output).
  bool handshake();

  bool isOpen() const override { return ssl_ != nullptr; }
  // 0 at the peer's close; throws TTransportException on any other failure.
  uint32_t read(uint8_t* buffer, uint32_t length);
  void write(const uint8_t* bytes, uint32_t length);

 private:
  SSL* ssl_;
};

}  // namespace hsim
