// TLS set-up for the RPC transports: the client socket factories (TLS 1.2 to 1.3, the peer's
// certificate required and verified against the embedded trust anchors), the TLS socket they make
// and the exception it throws. Thrift's own diagnostics go to the program log (tag "NHLP").
#pragma once

#include <memory>
#include <string>

#include <thrift/transport/TSSLSocket.h>

// Codes carried by ZrbSSLException (the login flow sorts TLS failures by them).
inline constexpr int kTlsCodeVerifyFailed = 134;  // the peer's chain or name did not verify
inline constexpr int kTlsCodeAlertBase = 1000;    // + the fatal alert the peer sent (1040: handshake failure)

// A TLS failure; still a TSSLException for callers that do not care about the code.
class ZrbSSLException : public apache::thrift::transport::TSSLException {
 public:
  ZrbSSLException(const std::string& message, int code)
      : apache::thrift::transport::TSSLException(message), code_(code) {}
  // kTlsCodeVerifyFailed, kTlsCodeAlertBase + alert, or 0 for any other failure.
  int errorCode() const { return code_; }

 private:
  int code_;
};

// Lets every peer through the library's name check; used where the chain alone is the check (the
// link has no host name) and where OpenSSL itself checks the name (TCP, see ZrbSSLSocket).
class MyAccessManager : public apache::thrift::transport::AccessManager {
 public:
  Decision verify(const sockaddr_storage& sa) noexcept override;
  Decision verify(const std::string& host, const char* name, int size) noexcept override;
  Decision verify(const sockaddr_storage& sa, const char* data, int size) noexcept override;
};

// A TLS client socket of the library whose failures are ZrbSSLException. The handshake runs on the
// first read or write; with `checkPeerName` the certificate must also name the host dialled (its
// IP address when the host is dotted or IPv6 text), or the handshake fails with code 134.
class ZrbSSLSocket : public apache::thrift::transport::TSSLSocket {
 public:
  // A connection to host:port made by open(); `interruptListener` readable ends every wait with
  // TTransportException INTERRUPTED.
  ZrbSSLSocket(std::shared_ptr<apache::thrift::transport::SSLContext> context, const std::string& host, int port,
               std::shared_ptr<THRIFT_SOCKET> interruptListener, bool checkPeerName);
  // Over an already connected descriptor, which the socket then owns (closes).
  ZrbSSLSocket(std::shared_ptr<apache::thrift::transport::SSLContext> context, THRIFT_SOCKET socket,
               std::shared_ptr<THRIFT_SOCKET> interruptListener);

  ~ZrbSSLSocket() override;

  // Connects; open (isOpen() true) from then on, the handshake still to come on the first read or
  // write. The library's own socket reports closed until that first read or write.
  void open() override;

  // Sends this side's TLS close once, without waiting for the peer's answer (a peer that never
  // answers cannot hold the close up), then closes the descriptor.
  void close() override;
  bool peek() override;
  uint32_t read(uint8_t* buf, uint32_t len) override;
  void write(const uint8_t* buf, uint32_t len) override;
  uint32_t write_partial(const uint8_t* buf, uint32_t len) override;
  void flush() override;
  bool hasPendingDataToRead() override;

  // The code of this connection's failure so far (see ZrbSSLException::errorCode).
  int errorCode() const;

 private:
  void prepare();
  template <typename Operation>
  auto guarded(Operation&& operation) -> decltype(operation());

  bool checkPeerName_ = false;
  bool failed_ = false;  // a TLS failure was seen: no close may be sent any more
};

// The client factory of one kind of TLS connection. The context allows TLS 1.2 and 1.3 only,
// requires a peer certificate and records fatal alerts for the error codes.
class ZrbSSLSocketFactory : public apache::thrift::transport::TSSLSocketFactory {
 public:
  // `checkPeerName`: sockets made for a host also check that the certificate names it.
  explicit ZrbSSLSocketFactory(bool checkPeerName);

  // Adds every certificate (and revocation list) of the NUL-terminated PEM text to the trusted
  // store. Throws TTransportException BAD_ARGS for null, TSSLException "loadTrustedCertificatesContent:
  // read PEM_X509_INFO_read_bio failed..." when the text holds nothing usable. When an add fails
  // midway, what was added before stays and the call returns normally.
  virtual void loadTrustedCertificatesContent(const char* ca);

  // Over a connected descriptor, which the socket then owns. A factory that checks the peer name
  // refuses (TTransportException BAD_ARGS; the descriptor stays the caller's): it has no host name
  // to check against.
  std::shared_ptr<apache::thrift::transport::TSSLSocket> createSocket(THRIFT_SOCKET socket) override;
  std::shared_ptr<apache::thrift::transport::TSSLSocket> createSocket(
      THRIFT_SOCKET socket, std::shared_ptr<THRIFT_SOCKET> interruptListener) override;
  std::shared_ptr<apache::thrift::transport::TSSLSocket> createSocket() override;
  std::shared_ptr<apache::thrift::transport::TSSLSocket> createSocket(
      std::shared_ptr<THRIFT_SOCKET> interruptListener) override;
  std::shared_ptr<apache::thrift::transport::TSSLSocket> createSocket(const std::string& host, int port) override;
  std::shared_ptr<apache::thrift::transport::TSSLSocket> createSocket(
      const std::string& host, int port, std::shared_ptr<THRIFT_SOCKET> interruptListener) override;
  void access(std::shared_ptr<apache::thrift::transport::AccessManager> manager) override;

  // The OpenSSL context (for tests that look at its settings).
  SSL_CTX* sslContext() { return ctx_->get(); }

 private:
  std::shared_ptr<ZrbSSLSocket> setUp(std::shared_ptr<ZrbSSLSocket> socket);

  bool checkPeerName_;
  std::shared_ptr<apache::thrift::transport::AccessManager> accessManager_;
};

// The factory for TLS over TCP (checks the host name or address) and the one for TLS over the
// device link (checks the chain only: the link has no host name). Each is made on first use,
// configured with the embedded anchors, and kept until exit. A failure to make one is thrown (and
// retried by the next call).
std::shared_ptr<ZrbSSLSocketFactory> getTlsSocketFactory();
std::shared_ptr<ZrbSSLSocketFactory> getLinkTlsSocketFactory();
