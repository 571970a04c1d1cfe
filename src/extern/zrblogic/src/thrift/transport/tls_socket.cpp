/*
 * Makes TLS client sockets on top of Thrift's, from two factories kept for the whole process. A
 * factory puts the protocol range, the alert callback and the trust anchors on one context that
 * its sockets share. A socket makes its SSL object in prepare(), and its reads, writes, peeks and
 * flushes pass through guarded(), which turns the library's TLS failures into ZrbSSLException. The
 * exception's code is read from the SSL object, where the handshake left its verify result and the
 * alert callback its alert.
 */
#include "thrift/transport/tls_socket.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <thrift/TOutput.h>

#include "foundation/log.h"
#include "thrift/transport/trust_anchors.h"

using apache::thrift::transport::AccessManager;
using apache::thrift::transport::SSLContext;
using apache::thrift::transport::TSSLException;
using apache::thrift::transport::TSSLSocket;
using apache::thrift::transport::TTransportException;

namespace {

constexpr const char* kTag = "NHLP";

// Where the info callback leaves the fatal alert a peer sent on a connection (0: none).
int alertIndex() {
  // One slot number serves every connection, while the value in the slot belongs to each SSL
  // object. The function-local static makes the first call thread-safe.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void recordAlert(const SSL* ssl, int where, int value) {
  // OpenSSL packs an alert as level in the high byte and description in the low one: 0x0228 is
  // level 2, fatal, with alert 40, so 40 is stored. Warnings such as the peer's normal close,
  // 0x0100, are left out, as are alerts we send.
  if ((where & SSL_CB_READ_ALERT) == 0 || (value >> 8) != SSL3_AL_FATAL) return;
  // The number itself is stored in the pointer, so there is nothing to free with the connection.
  SSL_set_ex_data(const_cast<SSL*>(ssl), alertIndex(), reinterpret_cast<void*>(static_cast<intptr_t>(value & 0xff)));
}

void thriftOutput(const char* message) { logWrite('I', kTag, "%s", message); }

// Once per process: the library's diagnostics into our log, and no SIGPIPE from a TLS write into
// a connection the peer has closed (OpenSSL writes without MSG_NOSIGNAL).
void prepareProcess() {
  static std::once_flag once;
  std::call_once(once, [] {
    apache::thrift::GlobalOutput.setOutputFunction(thriftOutput);
    std::signal(SIGPIPE, SIG_IGN);
    // OpenSSL 3 initialises itself; the library must not tear it down when a factory goes.
    apache::thrift::transport::TSSLSocketFactory::setManualOpenSSLInitialization(true);
  });
}

bool isAddressText(const std::string& host) {
  // in6_addr has 16 bytes, which also holds the 4 of an IPv4 address.
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

std::string openSslErrors() {
  std::string text;
  // Empties the calling thread's error queue, oldest entry first, so these errors cannot turn up
  // in a later report.
  while (unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

}  // namespace

// The library asks this overload first, after checking the chain's verify result, and ALLOW ends
// its authorisation before it compares any names.
AccessManager::Decision MyAccessManager::verify(const sockaddr_storage&) noexcept { return ALLOW; }
AccessManager::Decision MyAccessManager::verify(const std::string&, const char*, int) noexcept { return ALLOW; }
AccessManager::Decision MyAccessManager::verify(const sockaddr_storage&, const char*, int) noexcept { return ALLOW; }

ZrbSSLSocket::ZrbSSLSocket(std::shared_ptr<SSLContext> context, const std::string& host, int port,
                           std::shared_ptr<THRIFT_SOCKET> interruptListener, bool checkPeerName)
    : TSSLSocket(std::move(context), host, port, std::move(interruptListener)), checkPeerName_(checkPeerName) {}

// checkPeerName_ keeps its default of false here, since a descriptor brings no host name along.
ZrbSSLSocket::ZrbSSLSocket(std::shared_ptr<SSLContext> context, THRIFT_SOCKET socket,
                           std::shared_ptr<THRIFT_SOCKET> interruptListener)
    : TSSLSocket(std::move(context), socket, std::move(interruptListener)) {}

// Needed although the base destructor closes too: by then the call would reach the library's
// close() and not the one below.
ZrbSSLSocket::~ZrbSSLSocket() { close(); }

void ZrbSSLSocket::open() {
  TSSLSocket::open();
  // The library makes its descriptor without close-on-exec; a started child must not inherit it.
  const int flags = fcntl(socket_, F_GETFD);
  if (flags >= 0) (void)fcntl(socket_, F_SETFD, flags | FD_CLOEXEC);
  // The library reports a socket as open only when it has an SSL object, so one is made now; no
  // handshake bytes are sent yet.
  prepare();
}

void ZrbSSLSocket::close() {
  if (ssl_ != nullptr) {
    // OpenSSL judges a call's outcome partly by this thread's error queue, so entries from other
    // work are cleared before the shutdown and its own are cleared after it.
    ERR_clear_error();
    // OpenSSL forbids a shutdown after a fatal error, and before the handshake is finished there
    // is no session to close.
    if (!failed_ && SSL_is_init_finished(ssl_)) (void)SSL_shutdown(ssl_);
    // The library's close() calls SSL_shutdown again and would wait for the peer's answer. In
    // quiet mode that call sends nothing and succeeds at once.
    SSL_set_quiet_shutdown(ssl_, 1);
    ERR_clear_error();
  }
  TSSLSocket::close();
}

// Makes the connection's SSL object before the library's handshake does, so the name to check can
// be set on it.
void ZrbSSLSocket::prepare() {
  // guarded() comes here before every operation, but the work is done once per connection: close()
  // frees the SSL object, so a reopened socket gets a new one.
  if (ssl_ != nullptr || !TSocket::isOpen()) return;
  initializeHandshakeParams();
  if (ssl_ == nullptr || !checkPeerName_) return;
  const std::string host = getHost();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  // A certificate's * must then stand for a whole label: *.net.test can match, ab*.net.test
  // cannot.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  int ok = 0;
  if (!host.empty()) {
    // An address is compared with the certificate's IP entries and a name with its DNS names, so
    // the host text has to be sorted first.
    ok = isAddressText(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                             : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  }
  if (ok != 1) {
    ERR_clear_error();
    throw ZrbSSLException("TLS: no host name to check the peer against: \"" + host + "\"", 0);
  }
}

int ZrbSSLSocket::errorCode() const {
  if (ssl_ == nullptr) return 0;
  // The verify result goes before the alert, so a connection with both reports 134.
  if (SSL_get_verify_result(ssl_) != X509_V_OK) return kTlsCodeVerifyFailed;
  const auto alert = reinterpret_cast<intptr_t>(SSL_get_ex_data(ssl_, alertIndex()));
  // Alert 48 gives 1048; 0 in the slot means that no fatal alert was recorded.
  return alert != 0 ? kTlsCodeAlertBase + static_cast<int>(alert) : 0;
}

template <typename Operation>
auto ZrbSSLSocket::guarded(Operation&& operation) -> decltype(operation()) {
  try {
    // Inside the try, so a failure to set up the name check also marks the connection as failed.
    prepare();
    return operation();
  } catch (const ZrbSSLException&) {
    // ZrbSSLException is a TSSLException too, so this handler must stand before the general one,
    // which would replace its code.
    failed_ = true;
    throw;
  } catch (const TSSLException& e) {
    failed_ = true;
    // The code has to be read now, while the SSL object exists. Other Thrift exceptions, such as a
    // time-out, are not caught and leave failed_ as it was.
    throw ZrbSSLException(e.what(), errorCode());
  }
}

bool ZrbSSLSocket::peek() {
  return guarded([&] { return TSSLSocket::peek(); });
}
uint32_t ZrbSSLSocket::read(uint8_t* buf, uint32_t len) {
  return guarded([&] { return TSSLSocket::read(buf, len); });
}
void ZrbSSLSocket::write(const uint8_t* buf, uint32_t len) {
  guarded([&] { TSSLSocket::write(buf, len); });
}
uint32_t ZrbSSLSocket::write_partial(const uint8_t* buf, uint32_t len) {
  return guarded([&] { return TSSLSocket::write_partial(buf, len); });
}
void ZrbSSLSocket::flush() {
  guarded([&] { TSSLSocket::flush(); });
}
bool ZrbSSLSocket::hasPendingDataToRead() {
  return guarded([&] { return TSSLSocket::hasPendingDataToRead(); });
}

// The comma expression runs prepareProcess() ahead of the base constructor, which would initialise
// OpenSSL itself if manual initialisation were not yet set.
ZrbSSLSocketFactory::ZrbSSLSocketFactory(bool checkPeerName)
    : TSSLSocketFactory((prepareProcess(), apache::thrift::transport::SSLTLS)), checkPeerName_(checkPeerName) {
  SSL_CTX* context = ctx_->get();
  // SSLTLS only asks for version negotiation; these two calls set its limits.
  if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) != 1) {
    throw TSSLException("SSL_CTX_set_min/max_proto_version: " + openSslErrors());
  }
  // Each SSL object made from the context inherits the callback. The slot is reserved here as
  // well, ahead of the first handshake.
  SSL_CTX_set_info_callback(context, recordAlert);
  (void)alertIndex();
}

void ZrbSSLSocketFactory::loadTrustedCertificatesContent(const char* ca) {
  if (ca == nullptr) {
    throw TTransportException(TTransportException::BAD_ARGS, "loadTrustedCertificatesContent: <ca> is NULL");
  }
  // The BIO reads the caller's text in place, without a copy. The parsed objects do not depend on
  // it, so it can be freed right after parsing.
  BIO* text = BIO_new_mem_buf(ca, static_cast<int>(std::strlen(ca)));
  STACK_OF(X509_INFO)* objects = text != nullptr ? PEM_X509_INFO_read_bio(text, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(text);
  const std::string failure = "loadTrustedCertificatesContent: read PEM_X509_INFO_read_bio failed";
  if (objects == nullptr) throw TSSLException(failure + ": " + openSslErrors());
  X509_STORE* store = SSL_CTX_get_cert_store(ctx_->get());
  int added = 0;
  bool failed = false;
  for (int i = 0; i < sk_X509_INFO_num(objects) && !failed; ++i) {
    X509_INFO* object = sk_X509_INFO_value(objects, i);
    if (object->x509 != nullptr) {
      // The store takes its own reference, which is why the whole list can be freed after the
      // loop.
      if (X509_STORE_add_cert(store, object->x509) != 1) {
        failed = true;
        break;
      }
      ++added;
    }
    if (object->crl != nullptr) {
      if (X509_STORE_add_crl(store, object->crl) != 1) {
        failed = true;
        break;
      }
      ++added;
    }
  }
  // Freed before the checks below, so the throw cannot leak the list.
  sk_X509_INFO_pop_free(objects, X509_INFO_free);
  const std::string errors = openSslErrors();
  // If the second of two certificates fails, `added` is 1 and the call logs and returns; if the
  // first fails, it is 0 and the call throws.
  if (added == 0) throw TSSLException(failure + ": " + errors);
  if (failed) logWrite('I', kTag, "trusted certificates: %d added, then: %s", added, errors.c_str());
}

std::shared_ptr<ZrbSSLSocket> ZrbSSLSocketFactory::setUp(std::shared_ptr<ZrbSSLSocket> socket) {
  // The role decides whether the handshake connects or accepts, so it must be set before the first
  // read or write.
  socket->server(server());
  if (accessManager_) socket->access(accessManager_);
  return socket;
}

std::shared_ptr<TSSLSocket> ZrbSSLSocketFactory::createSocket() { return createSocket(std::string(), 0, nullptr); }

std::shared_ptr<TSSLSocket> ZrbSSLSocketFactory::createSocket(std::shared_ptr<THRIFT_SOCKET> interruptListener) {
  return createSocket(std::string(), 0, std::move(interruptListener));
}

std::shared_ptr<TSSLSocket> ZrbSSLSocketFactory::createSocket(THRIFT_SOCKET socket) {
  return createSocket(socket, nullptr);
}

std::shared_ptr<TSSLSocket> ZrbSSLSocketFactory::createSocket(THRIFT_SOCKET socket,
                                                              std::shared_ptr<THRIFT_SOCKET> interruptListener) {
  // A bare descriptor carries no host name: such a socket would skip the name check.
  if (checkPeerName_) {
    throw TTransportException(TTransportException::BAD_ARGS,
                              "createSocket: this factory checks the host name; give the host, not a descriptor");
  }
  // The socket shares ownership of the context, which therefore lasts as long as any socket made
  // from it.
  return setUp(std::make_shared<ZrbSSLSocket>(ctx_, socket, std::move(interruptListener)));
}

std::shared_ptr<TSSLSocket> ZrbSSLSocketFactory::createSocket(const std::string& host, int port) {
  return createSocket(host, port, nullptr);
}

std::shared_ptr<TSSLSocket> ZrbSSLSocketFactory::createSocket(const std::string& host, int port,
                                                              std::shared_ptr<THRIFT_SOCKET> interruptListener) {
  return setUp(std::make_shared<ZrbSSLSocket>(ctx_, host, port, std::move(interruptListener), checkPeerName_));
}

void ZrbSSLSocketFactory::access(std::shared_ptr<AccessManager> manager) {
  // setUp() hands out this pointer, and the library's factory gets the same one. Sockets made
  // earlier keep the manager they were given.
  accessManager_ = manager;
  TSSLSocketFactory::access(std::move(manager));
}

namespace {

std::shared_ptr<ZrbSSLSocketFactory> makeFactory(bool checkPeerName) {
  auto factory = std::make_shared<ZrbSSLSocketFactory>(checkPeerName);
  factory->server(false);
  // Makes the handshake demand and verify a certificate. The access manager allows everyone, so
  // the check of the chain rests on this line.
  factory->authenticate(true);
  factory->access(std::make_shared<MyAccessManager>());
  factory->loadTrustedCertificatesContent(kTrustAnchorsPem);
  return factory;
}

std::shared_ptr<ZrbSSLSocketFactory> singleton(std::shared_ptr<ZrbSSLSocketFactory>& slot, bool checkPeerName) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // If makeFactory throws, the slot stays empty and the lock is released, so the next call starts
  // afresh. One mutex serves both slots.
  if (!slot) slot = makeFactory(checkPeerName);
  return slot;
}

}  // namespace

std::shared_ptr<ZrbSSLSocketFactory> getTlsSocketFactory() {
  static std::shared_ptr<ZrbSSLSocketFactory> factory;
  return singleton(factory, true);
}

std::shared_ptr<ZrbSSLSocketFactory> getLinkTlsSocketFactory() {
  // Must be a different static from the one above: with a shared slot, whichever factory was made
  // first would decide the name check for both.
  static std::shared_ptr<ZrbSSLSocketFactory> factory;
  return singleton(factory, false);
}
