/*
 * Sends a granted file over TLS while reading the client's progress records on the same thread.
 * Each connection is first counted and recorded, then goes through the handshake, and then
 * alternates between draining incoming data and writing one chunk. The socket is non-blocking, so
 * neither direction can hold up the other; waits are short polls that also notice a stopping
 * server. The fault picked at the start decides how many bytes go out and what ends the
 * connection.
 */
#include "stream_server.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>

#include "content.h"

namespace hsim {
namespace {

constexpr int kHandshakeTimeoutMs = 10000;
constexpr int kPollSliceMs = 100;

std::uint32_t littleEndian32(const unsigned char* bytes) {
  // The top byte is cast before its shift because as a promoted int it could run into the sign
  // bit. Bytes 10 27 00 00 (hex) give 0x2710, or 10000.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

}  // namespace

StreamServer::StreamServer(std::shared_ptr<FileGrant> grant, CallHooks& hooks, SSL_CTX* tls)
    : LoopbackServer("stream"), grant_(std::move(grant)), hooks_(hooks), tls_(tls) {}

// Stops here, while the members that serve() uses still exist.
StreamServer::~StreamServer() { stop(); }

void StreamServer::record(const std::string& method, int call, Json::Value args, const char* fault) {
  Json::Value entry;
  entry["service"] = service();
  entry["port"] = port();
  entry["method"] = method;
  entry["call"] = call;
  entry["oneway"] = true;
  entry["args"] = std::move(args);
  if (fault != nullptr && *fault != '\0') entry["fault"] = fault;
  hooks_.record(std::move(entry));
}

void StreamServer::serve(int fd) {
  const auto [call, callOfAll] = countCall("connect");
  const std::optional<Fault> fault = hooks_.onCall(service(), "connect", call, callOfAll);
  const std::string kind = fault ? fault->kind : "";
  Json::Value args;
  args["file"] = grant_->name;
  // Recorded before the handshake, so a connection whose handshake fails still counts as a call
  // and uses up its fault.
  record("connect", call, args, kind.c_str());

  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(tls_));
  if (!ssl) return;
  SSL_set_fd(ssl.get(), fd);

  // Waits for what the last TLS call asked for; false when the server stops or the socket fails.
  auto waitFor = [&](int error, bool wantWrite) {
    const short events = (error == SSL_ERROR_WANT_WRITE || wantWrite) ? (POLLIN | POLLOUT) : POLLIN;
    pollfd entry{fd, events, 0};
    if (::poll(&entry, 1, kPollSliceMs) < 0 && errno != EINTR) return false;
    return !stopping();
  };

  // Each round adds a full slice even if poll returns early, so the limit allows at most 100 waits
  // and is an upper bound on the time, not a measure of it.
  for (int waited = 0;; waited += kPollSliceMs) {
    const int result = SSL_accept(ssl.get());
    if (result == 1) break;
    const int error = SSL_get_error(ssl.get(), result);
    if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || waited >= kHandshakeTimeoutMs ||
        !waitFor(error, false)) {
      ERR_clear_error();
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }

  if (kind == "delay" && !pause(fault->ms)) return;
  std::string extra;
  const std::string& file = *grant_->bytes;
  std::size_t limit = file.size();
  if (kind == "stall" || kind == "close") limit = file.size() / 2;
  if (kind == "over_ask") extra = patternBytes(fault->bytes > 0 ? static_cast<std::size_t>(fault->bytes) : 100, 0xEEEE);
  const std::size_t total = limit + extra.size();

  std::string records;
  int reports = 0;
  bool allReported = false;  // a record said every byte of the file arrived
  std::size_t sent = 0;
  // Records every whole report that has arrived.
  auto takeRecords = [&] {
    // A record may arrive split over several reads; an incomplete tail stays in the buffer until
    // the rest comes.
    for (; records.size() >= kRecordBytes; records.erase(0, kRecordBytes)) {
      const auto* field = reinterpret_cast<const unsigned char*>(records.data());
      Json::Value report;
      report["type"] = littleEndian32(field);
      report["length"] = littleEndian32(field + 4);
      report["state"] = littleEndian32(field + 8);
      report["received"] = littleEndian32(field + 12);
      report["crc32"] = littleEndian32(field + 16);
      allReported = allReported || report["received"].asUInt64() >= file.size();
      record("report", ++reports, report, nullptr);
    }
  };
  for (;;) {
    // Whatever the client sent so far.
    bool peerGone = false;
    for (;;) {
      unsigned char buffer[4096];
      const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
      if (got > 0) {
        records.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
        takeRecords();  // at once, so what waits here stays below one record
        continue;
      }
      const int error = SSL_get_error(ssl.get(), got);
      // Cleared only after SSL_get_error, which consults this thread's error queue; a leftover
      // entry would make a later call look failed.
      ERR_clear_error();
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) peerGone = true;
      break;
    }
    if (peerGone) break;

    if (sent < total) {
      const std::size_t count = std::min<std::size_t>(kChunkBytes, total - sent);
      const char* from = sent < limit ? file.data() + sent : extra.data() + (sent - limit);
      // A write stops at the file's end because the surplus lies in another buffer. For 40000
      // bytes plus 100 extra, full writes are 16384, 16384, 7232 and then 100.
      const std::size_t run = sent < limit ? std::min(count, limit - sent) : count;
      const int put = SSL_write(ssl.get(), from, static_cast<int>(run));
      if (put > 0) {
        sent += static_cast<std::size_t>(put);
        continue;  // keep the pipe full; records are read on the way
      }
      const int error = SSL_get_error(ssl.get(), put);
      ERR_clear_error();
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
      if (!waitFor(error, true)) break;
      continue;
    }
    // Reached only once all planned bytes are sent, so an early report cannot cut the stream
    // short. A stalled connection ignores reports and lasts until the client leaves, the server
    // stops or the socket fails.
    if (kind == "close" || (allReported && kind != "stall")) break;
    if (!waitFor(SSL_ERROR_WANT_READ, false)) break;  // all sent (or stalled): wait for records
  }
  SSL_shutdown(ssl.get());  // the TLS close, so the client reads a clean end; one attempt
  ERR_clear_error();
  ::shutdown(fd, SHUT_RDWR);
}

}  // namespace hsim
