// A TLS server for the transport tests, on 127.0.0.1 with a port the system picks, serving the
// certificates of the throwaway test PKI. It serves one connection at a time on its own thread:
// echoing every byte, or swallowing them (so a client read stays blocked).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <openssl/ssl.h>

namespace transport_testing {

// A file of the test PKI (see make_test_pki.cmake), e.g. "host.pem".
std::string pkiFile(const std::string& name);

struct TlsServerOptions {
  std::string identity = "host";  // serves <identity>.pem with <identity>.key
  int minVersion = TLS1_2_VERSION;
  int maxVersion = TLS1_3_VERSION;
  std::string cipherList;  // TLS 1.2 cipher list; empty: OpenSSL's default
  bool echo = true;
};

class TlsServer {
 public:
  explicit TlsServer(TlsServerOptions options = {});
  ~TlsServer();  // stops the thread, closing any connection
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const { return port_; }
  // The protocol version of the last completed handshake; 0 while none completed.
  int lastVersion() const { return lastVersion_; }
  // Handshakes that failed on the server's side.
  int failedHandshakes() const { return failedHandshakes_; }
  // Connections that reached the end of the client's bytes (close or TLS close), counted once the
  // server's end is closed.
  int finishedConnections() const { return finished_; }
  // Bytes received over all connections.
  long receivedBytes() const { return received_; }

 private:
  void serve();
  void serveConnection(int fd);

  TlsServerOptions options_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> lastVersion_{0};
  std::atomic<int> failedHandshakes_{0};
  std::atomic<int> finished_{0};
  std::atomic<long> received_{0};
  std::thread thread_;
};

}  // namespace transport_testing
