// The download client of a TLS host: the file arrives as a raw TLS byte stream (its bytes from the
// first, without framing) on a device-link port, and the client sends progress records back on
// the same connection (progress_record.h). See net_file_client.h for the interface.
//
// The byte limit is the size of the file and must be set: download() refuses without it. A record
// goes out at most every 5 s of the process clock while bytes flow, and one with the complete
// state when the last byte arrived; the client then stops reading (bytes past the limit stay
// unread). A read that waits 10 s for data ends the download, as does stop() or the end of the
// link. The connection stays open after download() until the client is destroyed, whose close
// still hands the final record to the link.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "thrift/net_file_client.h"

class ZRBSSLSocketTransport;
class ITransportInterrupter;

// Makes the unopened transport to a device-link port and stores its interrupter; may throw.
using TlsStreamTransportMaker = std::function<std::shared_ptr<ZRBSSLSocketTransport>(
    int port, std::shared_ptr<ITransportInterrupter>* interrupter)>;

class FileTranslateSSLClient : public NetFileClientSetup {
 public:
  // Over the device interface's link (createTlsLinkTransport).
  FileTranslateSSLClient();
  // Over the transports `maker` makes (a test's link).
  explicit FileTranslateSSLClient(TlsStreamTransportMaker maker);
  // stop(), then closes the connection, which still hands the records written to the link
  // (bounded by the transport's close).
  ~FileTranslateSSLClient() override;
  FileTranslateSSLClient(const FileTranslateSSLClient&) = delete;
  FileTranslateSSLClient& operator=(const FileTranslateSSLClient&) = delete;

  // Opens the link port; the TLS handshake runs with the first read.
  bool connect() override;
  int download() override;
  // Not supported: false, the connection untouched.
  bool upload() override { return false; }
  void stop() override;
  int reservedQuery() override { return 0; }
  void setReservedCallback(NetFileCallback) override {}
  // Ignored: this client never paces.
  void setSpeedLimit(int) override {}
  void setByteLimit(int bytes) override;
  bool writeFailed() override;

  static constexpr int kReadBytes = 4096;
  static constexpr int kReportIntervalMs = 5000;
  static constexpr int kNoDataTimeoutMs = 10000;

 private:

  // Marks a connect or download in progress for its lifetime.
  class Busy {
   public:
    explicit Busy(FileTranslateSSLClient& client);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    FileTranslateSSLClient& client_;
  };

  const TlsStreamTransportMaker maker_;
  std::mutex mutex_;  // guards transport_, interrupter_, busy_ and the stop decision
  std::condition_variable condition_;
  std::atomic<bool> stopped_{false};
  std::atomic<int> byteLimit_{0};
  std::shared_ptr<ZRBSSLSocketTransport> transport_;
  std::shared_ptr<ITransportInterrupter> interrupter_;
  std::atomic<bool> writeFailedFlag_{false};
  int busy_ = 0;  // connects and downloads in progress; guarded by mutex_
};
