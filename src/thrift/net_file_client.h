// The download clients: how the loader core fetches a file the host grants it (an installation
// package, a firmware image, a file header) into a data sink (data_sinks.h). Two clients share
// one interface: NetFileClientThrift asks the host's Thrift file server for the file in slices,
// optionally paced; FileTranslateSSLClient (file_translate_ssl_client.h) receives the file as a
// raw TLS byte stream through the device link and reports its progress back on it.
//
// Use: make a client, set the sink (or a sink factory), the server, the limits; connect();
// download() on the worker thread; stop() from any thread cancels. One download per client: after
// stop() the client is finished. Nothing here throws.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "thrift/data_sinks.h"

namespace apache::thrift::protocol {
class TProtocol;
}
namespace apache::thrift::transport {
class TTransport;
}

using DataSourceFactory = std::function<std::shared_ptr<IDataSource>()>;
// Kept by the clients but never called.
using NetFileCallback = std::function<void()>;

class INetFileClient {
 public:
  virtual ~INetFileClient() = default;

  // Called for a new sink at each transfer when no sink is set.
  virtual void setDataSourceFactory(DataSourceFactory factory) = 0;
  // The sink of the next transfer; used in preference to the factory. The client closes it when
  // the transfer ends.
  virtual void setDataSource(std::shared_ptr<IDataSource> sink) = 0;
  virtual void setCallback(NetFileCallback callback) = 0;
  // The server: an address and a TCP port (the TLS stream client opens `port` on the device link
  // and uses `ip` in log lines only).
  virtual void setServer(const std::string& ip, int port) = 0;
  // Opens the connection. False when it cannot be opened or after stop().
  virtual bool connect() = 0;
  // Receives the file into the sink on the calling thread; blocks until the file is complete,
  // the transfer fails or stop() is called. Returns the bytes the sink took; compare it with the
  // size you expect, and ask writeFailed() when it falls short. 0 when not connected or stopped.
  virtual int download() = 0;
  // Sends the sink's content to the server; true when the server confirmed it.
  virtual bool upload() = 0;
  // Cancels from any thread at any time: a transfer in progress ends with what it has, and the
  // client refuses every later connect/download/upload.
  virtual void stop() = 0;
  // Always 0.
  virtual int reservedQuery() = 0;
  // Ignored.
  virtual void setReservedCallback(NetFileCallback callback) = 0;
  // Bytes per second; 0 (or less) for none.
  virtual void setSpeedLimit(int bytesPerSecond) = 0;
  // The most bytes to fetch; 0 (or less) for none. The TLS stream client needs it: it is the size
  // of the file it receives.
  virtual void setByteLimit(int bytes) = 0;
  // The last download() stopped because the sink refused a write (or took only part of it).
  virtual bool writeFailed() = 0;
};

// The client for the host's link: a FileTranslateSSLClient when the property "host_tls" is true,
// otherwise a NetFileClientThrift.
std::shared_ptr<INetFileClient> createNetFileClient();

// What both clients keep of their setup: the sink (or its factory), the callback, the server.
class NetFileClientSetup : public INetFileClient {
 public:
  void setDataSourceFactory(DataSourceFactory factory) override { dataSourceFactory_ = std::move(factory); }
  void setDataSource(std::shared_ptr<IDataSource> sink) override { dataSource_ = std::move(sink); }
  void setCallback(NetFileCallback callback) override { callback_ = std::move(callback); }
  void setServer(const std::string& ip, int port) override {
    ip_ = ip;
    port_ = port;
  }

 protected:
  // The sink set, else a new one from the factory; empty when neither is set.
  std::shared_ptr<IDataSource> takeSink() {
    if (dataSource_) return dataSource_;
    return dataSourceFactory_ ? dataSourceFactory_() : nullptr;
  }

  DataSourceFactory dataSourceFactory_;
  std::shared_ptr<IDataSource> dataSource_;
  NetFileCallback callback_;
  std::string ip_;
  int port_ = 0;
};

// The client of the Thrift file service (idl/download.thrift) over the plain RPC stack, whose
// reads give up after 10 s without an answer.
//
// A slice is taken only when 0 <= its size field <= its data length <= the bytes asked for; any
// other ends the download with the bytes so far. The client never asks past the byte limit or the
// file size; the call after the last byte asks for 0 bytes and its empty slice ends the download.
// Slices are 2 MiB, or 200 KiB under a speed limit; then the client waits (at most 2 s at a time,
// on the process clock) whenever it is 2 ms or more ahead of the allowed rate. Checksums are not
// verified here: the caller checks the file.
class NetFileClientThrift : public NetFileClientSetup {
 public:
  NetFileClientThrift() = default;
  // stop(), then releases the connection.
  ~NetFileClientThrift() override;
  NetFileClientThrift(const NetFileClientThrift&) = delete;
  NetFileClientThrift& operator=(const NetFileClientThrift&) = delete;

  bool connect() override;
  int download() override;
  // Reads the sink in pieces of up to 2 MiB, sends each one-way, then asks the server to verify
  // the CRC-32 of everything sent. False when stopped, when a call fails or the sink's read
  // throws, or when the server does not confirm.
  bool upload() override;
  void stop() override;
  int reservedQuery() override { return 0; }
  void setReservedCallback(NetFileCallback) override {}
  void setSpeedLimit(int bytesPerSecond) override;
  void setByteLimit(int bytes) override;
  bool writeFailed() override;

  static constexpr int kSliceBytes = 2097152;
  static constexpr int kPacedSliceBytes = 204800;
  static constexpr int kMaxPaceWaitMs = 2000;
  static constexpr int kReceiveTimeoutMs = 10000;

 private:
  // Waits while the download is ahead of the speed limit; stop() ends the wait.
  void pace(std::int64_t total, std::int64_t startMs);

  std::shared_ptr<apache::thrift::protocol::TProtocol> protocol_;  // guarded by mutex_
  // The byte transport under the protocol's buffer, which stop() closes: closing the buffered one
  // would flush it from the wrong thread.
  std::shared_ptr<apache::thrift::transport::TTransport> byteTransport_;  // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable condition_;  // wakes a pacing wait on stop()
  std::atomic<int> speedLimit_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<int> byteLimit_{0};
  std::atomic<bool> writeFailedFlag_{false};
};
