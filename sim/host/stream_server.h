// The download server of a TLS host: one per grant. Each connection gets the file's bytes as a raw
// TLS stream, from its first byte and without framing, while the server reads the client's
// 20-byte progress records (five unsigned 32-bit little-endian fields: type, length, state,
// received, crc32) and records each as a "report" call of service "stream". After the last byte
// it sends the TLS close once a record says every byte arrived (received >= the file's size), or
// ends when the client closes.
//
// Each connection counts as a "connect" call for faults (call_faults.h): delay (before the first
// byte), stall (half the file, then nothing), close (half the file, then the end), over_ask
// (`bytes` more than the file, default 100).
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "loopback_server.h"
#include "rpc_server.h"
#include "services.h"

namespace hsim {

class StreamServer : public LoopbackServer {
 public:
  // `tls` is not owned and must outlive the server.
  StreamServer(std::shared_ptr<FileGrant> grant, CallHooks& hooks, SSL_CTX* tls);
  ~StreamServer() override;

  static constexpr int kRecordBytes = 20;
  // Bytes handed to one TLS write.
  static constexpr int kChunkBytes = 16384;

 private:
  void serve(int fd) override;
  void record(const std::string& method, int call, Json::Value args, const char* fault);

  std::shared_ptr<FileGrant> grant_;
  CallHooks& hooks_;
  SSL_CTX* const tls_;
};

}  // namespace hsim
