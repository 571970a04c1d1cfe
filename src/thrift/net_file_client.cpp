/*
 * Moves files over the FileServer service, pulling slices into a sink or pushing a sink's bytes
 * up, and picks the client type for a host. connect must succeed first, because it stores the
 * protocol that download and upload copy under the mutex. Both transfers close their sink on every
 * way out once they have it. stop sets the flag their loops test, closes the byte transport
 * beneath a call in progress and wakes a pacing wait; nothing here clears the flag again.
 */
#include "thrift/net_file_client.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "FileServer.h"
#include "foundation/checksums.h"
#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/properties.h"
#include "thrift/file_translate_ssl_client.h"
#include "thrift/transport/protocol_factory.h"

using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TTransport;

namespace {

constexpr const char* kTag = "DL";

// KiB per second; 0 when no time has passed.
double kibPerSecond(std::int64_t bytes, std::int64_t elapsedMs) {
  return elapsedMs > 0 ? static_cast<double>(bytes) * 1000.0 / 1024.0 / static_cast<double>(elapsedMs) : 0.0;
}

// Closes the sink on every way out of a transfer.
struct SinkCloser {
  IDataSource& sink;
  ~SinkCloser() { sink.close(); }
};

}  // namespace

std::shared_ptr<INetFileClient> createNetFileClient() {
  // Read on every call, so a changed property affects clients made later, not those that exist.
  if (getPropertyBool("host_tls", false)) return std::make_shared<FileTranslateSSLClient>();
  return std::make_shared<NetFileClientThrift>();
}

NetFileClientThrift::~NetFileClientThrift() { stop(); }

void NetFileClientThrift::setSpeedLimit(int bytesPerSecond) { speedLimit_ = std::max(bytesPerSecond, 0); }
void NetFileClientThrift::setByteLimit(int bytes) { byteLimit_ = std::max(bytes, 0); }
bool NetFileClientThrift::writeFailed() { return writeFailedFlag_; }

bool NetFileClientThrift::connect() {
  std::shared_ptr<TProtocol> protocol;
  try {
    protocol = createProtocol(ip_, port_, 0, kReceiveTimeoutMs, false, nullptr);
  } catch (const std::exception& error) {
    logWrite('E', kTag, "create protocol failed! ip:%s port:%d (%s)", ip_.c_str(), port_, error.what());
    return false;
  }
  if (!protocol) {
    logWrite('E', kTag, "create protocol failed! ip:%s port:%d", ip_.c_str(), port_);
    return false;
  }
  std::shared_ptr<TTransport> transport = protocol->getTransport();
  if (!transport) {
    logWrite('E', kTag, "get transport failed! ip:%s port:%d", ip_.c_str(), port_);
    return false;
  }
  std::shared_ptr<TTransport> byteTransport = transport;
  // stop() closes this inner transport from another thread. TBufferedTransport::close flushes
  // first, which would touch buffers the transferring thread may be using. A transport that is not
  // buffered is used as it is.
  if (auto buffered = std::dynamic_pointer_cast<TBufferedTransport>(transport)) {
    byteTransport = buffered->getUnderlyingTransport();
  }
  try {
    transport->open();
    if (!transport->isOpen()) return false;
  } catch (...) {
    logWrite('E', kTag, "connect failed! ip:%s port:%d", ip_.c_str(), port_);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A stop() during the open found nothing to close. Storing the connection now would leave a
  // stopped client holding it.
  if (stopped_) return false;
  protocol_ = std::move(protocol);
  byteTransport_ = std::move(byteTransport);
  return true;
}

// Sleeps off the lead over the speed limit, measured over the whole transfer, so a wait cut short
// by kMaxPaceWaitMs is made up after later slices. With a limit of 102400 bytes per second, 51200
// bytes should take 500 ms; if 300 ms have passed, the lead is 200 ms.
void NetFileClientThrift::pace(std::int64_t total, std::int64_t startMs) {
  const int limit = speedLimit_;
  if (limit <= 0) return;
  const std::int64_t elapsed = getTickMs() - startMs;
  if (elapsed <= 0) return;
  const std::int64_t expected = total * 1000 / limit;
  const std::int64_t ahead = expected - elapsed;
  // A lead under 2 ms is not slept off now; it still counts in the next call, because the totals
  // are kept.
  if (ahead < 2) return;
  const std::int64_t sleep = std::min<std::int64_t>(ahead, kMaxPaceWaitMs);
  logWrite('I', kTag, "flow contorl, sleep %lld, %fkb/s!", static_cast<long long>(sleep), kibPerSecond(total, elapsed));
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait gives way to stop(), which sets the flag under this mutex and then notifies, so a
  // stop does not have to sit out the pause.
  foundation::waitFor(lock, condition_, static_cast<int>(sleep), [this] { return stopped_.load(); });
}

int NetFileClientThrift::download() {
  writeFailedFlag_ = false;
  const std::shared_ptr<IDataSource> sink = takeSink();
  if (!sink) return 0;
  SinkCloser closer{*sink};

  std::shared_ptr<TProtocol> protocol;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    protocol = protocol_;
  }
  if (!protocol) return 0;
  Download::FileServerClient client(protocol);

  Download::fileinfo info;
  try {
    client.getfileinfo(info);
  } catch (const std::exception& error) {
    logWrite('I', kTag, "fileverify error! %s", error.what());
    return 0;
  } catch (...) {
    logWrite('I', kTag, "fileverify error! %s", "unknown");
    return 0;
  }
  // Size 0 passes: the first request then asks for 0 bytes and the loop ends without a write.
  if (info.size < 0) {
    logWrite('I', kTag, "file size refused: %d", info.size);
    return 0;
  }

  const int byteLimit = byteLimit_;
  std::int64_t total = 0;
  const std::int64_t start = getTickMs();
  // Chosen once per download. A speed limit changed midway alters the waits in pace() but not the
  // slice size.
  int sliceBytes = speedLimit_ > 0 ? kPacedSliceBytes : kSliceBytes;
  if (byteLimit > 0) sliceBytes = std::min(sliceBytes, byteLimit);

  while (!stopped_) {
    if (byteLimit > 0 && total >= byteLimit) break;
    // Never past the file's end nor the byte limit: the call at the end asks for 0 bytes.
    std::int64_t want = std::min<std::int64_t>(sliceBytes, info.size - total);
    if (byteLimit > 0) want = std::min<std::int64_t>(want, byteLimit - total);
    want = std::max<std::int64_t>(want, 0);

    Download::dataslice slice;
    try {
      client.getdata(slice, static_cast<int32_t>(total), static_cast<int32_t>(want));
    } catch (const std::exception& error) {
      logWrite('I', kTag, "get data exception:%s", error.what());
      break;
    } catch (...) {
      logWrite('I', kTag, "get data exception!");
      break;
    }
    // Without a byte limit below the file's size, the transfer ends here. Once total reaches
    // info.size, want is 0, and an answer that carries data or a nonzero size is refused below, so
    // the loop cannot go on.
    if (slice.size == 0) break;  // the end of the file
    const auto dataBytes = static_cast<std::int64_t>(slice.data.size());
    // The size field and the data arrive separately and may disagree. A size above the data would
    // make the sink read past the string, and more data than asked is refused even when the size
    // field is small: 150 bytes for a request of 100 end the download.
    if (slice.size < 0 || slice.size > dataBytes || dataBytes > want) {
      logWrite('I', kTag, "slice refused: size field %d, %lld data bytes, %lld asked at %lld", slice.size,
               static_cast<long long>(dataBytes), static_cast<long long>(want), static_cast<long long>(total));
      break;
    }
    const int taken = sink->write(slice.data.data(), slice.size);
    // total is also the offset of the next request, so it counts only what the sink took.
    if (taken > 0) total += taken;
    if (taken < slice.size) {
      // A sink that took only part of the slice has lost the rest: counting it would hide that.
      logWrite('I', kTag, "write file failed! %d", errno);
      writeFailedFlag_ = true;
      break;
    }
    pace(total, start);
  }

  const std::int64_t elapsed = getTickMs() - start;
  logWrite('I', kTag, "recv totalsize:%d, use time:%lldms, speed:%fkb/s", static_cast<int>(total),
           static_cast<long long>(elapsed), kibPerSecond(total, elapsed));
  return static_cast<int>(total);
}

bool NetFileClientThrift::upload() {
  const std::shared_ptr<IDataSource> sink = takeSink();
  if (!sink) return false;
  SinkCloser closer{*sink};
  std::shared_ptr<TProtocol> protocol;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    protocol = protocol_;
  }
  if (!protocol) return false;
  Download::FileServerClient client(protocol);

  std::int64_t total = 0;
  std::uint32_t crc = 0;
  std::int64_t rpcTime = 0;
  bool ok = false;
  while (!stopped_) {
    std::string bytes;
    int count = 0;
    try {
      count = sink->read(bytes, kSliceBytes);
    } catch (const std::exception& error) {
      logWrite('I', kTag, "upload failed!:%s", error.what());
      break;
    }
    if (stopped_) break;
    // A count of 0 or less, or one larger than the string, ends the reading and goes on to the
    // size check. A smaller count is valid, and the string is trimmed to it before sending.
    if (count > 0 && static_cast<std::size_t>(count) <= bytes.size()) {
      bytes.resize(static_cast<std::size_t>(count));
      total += count;
      crc = calc_crc32(crc, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(count));
      const std::int64_t callStart = getTickMs();
      try {
        client.upload(bytes);
      } catch (const std::exception& error) {
        logWrite('I', kTag, "upload failed!:%s", error.what());
        break;
      } catch (...) {
        break;
      }
      // Only the time inside remote calls is summed, so slow reads from the sink do not lower the
      // logged speed.
      rpcTime += getTickMs() - callStart;
      continue;
    }
    // The server is asked to verify only when the bytes sent equal the sink's size; a source that
    // ended early leaves ok false. An empty sink passes as 0 == 0 and is verified with CRC 0.
    if (sink->size() == total) {
      const std::int64_t callStart = getTickMs();
      try {
        // The CRC travels as a signed number with the same 32 bits, so 0xFFFFFFFF is sent as -1.
        ok = client.verify_upload(static_cast<int32_t>(crc));
      } catch (...) {
        ok = false;
      }
      rpcTime += getTickMs() - callStart;
    }
    break;
  }
  // kibPerSecond gives 0 for no elapsed time, so calls that took under a millisecond in total
  // count as one.
  if (rpcTime <= 0) rpcTime = 1;
  if (!ok) logWrite('I', kTag, "upload failed!");
  logWrite('I', kTag, "upload totalsize:%d, use time:%lldms, speed:%fkb/s", static_cast<int>(total),
           static_cast<long long>(rpcTime), kibPerSecond(total, rpcTime));
  return ok;
}

// A running transfer holds its own shared pointer to the protocol, so the resets here do not
// destroy it in mid-call; the close is what reaches that call. Later transfers find no protocol
// and return at once, and a second stop() has nothing left to close.
void NetFileClientThrift::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  if (byteTransport_) {
    try {
      byteTransport_->close();
    } catch (...) {
    }
  }
  protocol_.reset();
  byteTransport_.reset();
  condition_.notify_all();
}
