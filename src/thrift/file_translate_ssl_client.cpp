/*
 * Reads a file as a raw TLS byte stream into a sink and sends progress records, each with the byte
 * count and a running CRC, back over the same connection. connect must succeed before download: it
 * stores the interrupter before opening and the transport afterwards, and download works on its
 * own shared copy of that transport. stop may come from another thread; it sets a flag for the
 * loop and interrupts a blocking call while a Busy object is alive. The flag is never cleared, so
 * a stopped client cannot be used again.
 */
#include "thrift/file_translate_ssl_client.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include <thrift/transport/TTransportException.h>

#include "foundation/checksums.h"
#include "foundation/clock.h"
#include "foundation/log.h"
#include "thrift/progress_record.h"
#include "thrift/transport/protocol_factory.h"
#include "thrift/transport/transport_interrupter.h"
#include "thrift/transport/zrb_ssl_link_transport.h"

using apache::thrift::transport::TTransportException;

namespace {

constexpr const char* kTag = "DL";

double kibPerSecond(std::int64_t bytes, std::int64_t elapsedMs) {
  return elapsedMs > 0 ? static_cast<double>(bytes) * 1000.0 / 1024.0 / static_cast<double>(elapsedMs) : 0.0;
}

// Holds a plain reference, so it must be declared after the shared pointer that owns the sink; it
// is then destroyed first, while the sink still exists.
struct SinkCloser {
  IDataSource& sink;
  ~SinkCloser() { sink.close(); }
};

std::shared_ptr<ZRBSSLSocketTransport> linkTransport(int port, std::shared_ptr<ITransportInterrupter>* interrupter) {
  return createTlsLinkTransport(port, 0, FileTranslateSSLClient::kNoDataTimeoutMs, interrupter);
}

}  // namespace

FileTranslateSSLClient::FileTranslateSSLClient() : maker_(linkTransport) {}

FileTranslateSSLClient::FileTranslateSSLClient(TlsStreamTransportMaker maker) : maker_(std::move(maker)) {}

FileTranslateSSLClient::~FileTranslateSSLClient() {
  stop();
  std::shared_ptr<ZRBSSLSocketTransport> transport;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupter_.reset();
    // Moved out under the lock and released after it, so the connection's close does not run while
    // mutex_ is held.
    transport = std::move(transport_);
  }
  transport.reset();  // closes the connection after handing what was written to the link
}

void FileTranslateSSLClient::setByteLimit(int bytes) { byteLimit_ = std::max(bytes, 0); }
bool FileTranslateSSLClient::writeFailed() { return writeFailedFlag_; }

bool FileTranslateSSLClient::connect() {
  try {
    std::shared_ptr<ITransportInterrupter> interrupter;
    // An empty maker gives a null transport and takes the same failure path as a maker that
    // produces nothing.
    std::shared_ptr<ZRBSSLSocketTransport> transport = maker_ ? maker_(port_, &interrupter) : nullptr;
    if (!transport || !interrupter) {
      logWrite('E', kTag, "connect failed! ip:%s port:%d", ip_.c_str(), port_);
      return false;
    }
    // The stream has no time-out of its own: a silent sender must not hold the download forever.
    transport->setRecvTimeout(kNoDataTimeoutMs);
    {
      // Held before open, so a stop() during open interrupts it.
      std::lock_guard<std::mutex> lock(mutex_);
      // Tested under the lock that stop() takes: either this sees the flag, or a later stop()
      // finds the interrupter stored. Without the shared lock a stop could fall between the two
      // and the open would run on.
      if (stopped_) return false;
      interrupter_ = interrupter;
    }
    // Must stand before the lock_guard below. Locals are destroyed in reverse order, so the lock
    // is released first and Busy's destructor can then take mutex_; the other way round the thread
    // would deadlock on itself.
    Busy busy(*this);
    transport->open();
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    transport_ = std::move(transport);
    return true;
  } catch (const std::exception& error) {
    logWrite('E', kTag, "connect failed! ip:%s port:%d (%s)", ip_.c_str(), port_, error.what());
  } catch (...) {
    logWrite('E', kTag, "connect failed! ip:%s port:%d", ip_.c_str(), port_);
  }
  return false;
}

int FileTranslateSSLClient::download() {
  writeFailedFlag_ = false;
  const std::shared_ptr<IDataSource> sink = takeSink();
  if (!sink) return 0;
  SinkCloser closer{*sink};

  const int byteLimit = byteLimit_;
  if (byteLimit <= 0) {
    // Without the size the client could not tell the sender that everything arrived.
    logWrite('I', kTag, "download refused: no byte limit");
    return 0;
  }
  std::shared_ptr<ZRBSSLSocketTransport> transport;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    transport = transport_;
  }
  if (!transport) return 0;
  // A stop() that came before this line interrupted nothing here, but its flag ends the loop
  // before the first read. One that comes later finds busy_ above 0 and interrupts the read.
  Busy busy(*this);

  std::int64_t received = 0;
  std::uint32_t crc = 0;
  const std::int64_t start = getTickMs();
  std::int64_t lastReport = start;
  std::uint8_t buffer[kReadBytes];

  while (!stopped_) {
    if (received >= byteLimit) break;
    // Never asks past the limit, which is why later bytes stay unread. With a limit of 10000 and
    // full reads the requests are 4096, 4096 and 1808.
    const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(byteLimit - received, kReadBytes));
    std::uint32_t got = 0;
    try {
      got = transport->read(buffer, want);
    } catch (const TTransportException& error) {
      // The library reports the sender's TLS close as an exception: that is the stream's end.
      if (error.getType() != TTransportException::END_OF_FILE) {
        logWrite('I', kTag, "read exception, %s", error.what());
        break;
      }
      logWrite('I', kTag, "stream closed by the sender: %s", error.what());
      got = 0;
    } catch (const std::exception& error) {
      logWrite('I', kTag, "read exception, %s", error.what());
      break;
    } catch (...) {
      logWrite('I', kTag, "read exception");
      break;
    }
    // 0 means the stream ended; a count above the request could exceed the buffer, so it is not
    // passed on.
    if (got == 0 || got > want) break;

    const int taken = sink->write(buffer, static_cast<int>(got));
    if (taken > 0) {
      received += taken;
      // Count and CRC advance together over the bytes the sink took, so the two figures in a
      // record describe the same start of the file.
      crc = calc_crc32(crc, buffer, static_cast<unsigned>(taken));
    }
    // Leaves before the report, so the sender gets no complete record for data the sink did not
    // take.
    if (taken < static_cast<int>(got)) {
      logWrite('I', kTag, "write file failed! %d", errno);
      writeFailedFlag_ = true;
      break;
    }

    const std::int64_t now = getTickMs();
    // The last byte overrides the interval: the complete record goes out even 1 ms after the
    // previous one. As lastReport begins at the start time, a file that arrives within 5 s
    // produces that single record.
    if (now - lastReport < kReportIntervalMs && received < byteLimit) continue;
    const std::uint32_t state = received == byteLimit ? kProgressComplete : kProgressReceiving;
    logWrite('I', kTag, "report %d", static_cast<int>(received));
    const ProgressRecord record = encodeProgressRecord(state, static_cast<std::uint32_t>(received), crc);
    try {
      transport->write(record.data(), static_cast<std::uint32_t>(record.size()));
      transport->flush();
    } catch (const std::exception& error) {
      logWrite('I', kTag, "report failed! %s", error.what());
      break;
    } catch (...) {
      logWrite('I', kTag, "report failed!");
      break;
    }
    if (state == kProgressComplete) logWrite('I', kTag, "recv data finish.");
    // Moved on only after a record was sent. After the complete record, the limit test at the top
    // of the loop ends the download.
    lastReport = now;
  }

  const std::int64_t elapsed = getTickMs() - start;
  logWrite('I', kTag, "recv totalsize:%d, use time:%lldms, speed:%fkb/s", static_cast<int>(received),
           static_cast<long long>(elapsed), kibPerSecond(received, elapsed));
  return static_cast<int>(received);
}

// A count, not a flag, so that when two operations overlap, the end of one does not hide the other
// from stop().
FileTranslateSSLClient::Busy::Busy(FileTranslateSSLClient& client) : client_(client) {
  std::lock_guard<std::mutex> lock(client_.mutex_);
  ++client_.busy_;
}

FileTranslateSSLClient::Busy::~Busy() {
  std::lock_guard<std::mutex> lock(client_.mutex_);
  --client_.busy_;
}

void FileTranslateSSLClient::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  // Only a connect or download in progress is interrupted: an interrupt also drops what the
  // connection still holds for the sender, such as the final progress record.
  if (interrupter_ && busy_ > 0) interrupter_->interrupt();
  condition_.notify_all();
}
