/*
 * Runs a small OpenSSL server on a thread of its own. The constructor builds the context and the
 * loopback listener and then starts the thread, which takes one connection at a time through
 * handshake and reading, with or without echo. Each poll on that thread also watches a pipe: the
 * destructor writes to it, joins the thread, and only then closes the descriptors and frees the
 * context that the thread uses. The results are atomics, because the thread writes them while a
 * test reads them.
 */
#include "transport/tls_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <openssl/err.h>

#include "foundation/task_thread.h"

namespace transport_testing {

std::string pkiFile(const std::string& name) { return std::string(ZRB_TEST_PKI_DIR) + "/" + name; }

TlsServer::TlsServer(TlsServerOptions options) : options_(std::move(options)) {
  context_ = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_min_proto_version(context_, options_.minVersion);
  SSL_CTX_set_max_proto_version(context_, options_.maxVersion);
  // OpenSSL's default security level can rule out versions below TLS 1.2 whatever the range set
  // above, so a server for 1.0 or 1.1 needs level 0.
  if (options_.minVersion < TLS1_2_VERSION) SSL_CTX_set_security_level(context_, 0);
  if (!options_.cipherList.empty()) SSL_CTX_set_cipher_list(context_, options_.cipherList.c_str());
  if (SSL_CTX_use_certificate_chain_file(context_, pkiFile(options_.identity + ".pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, pkiFile(options_.identity + ".key").c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("test PKI identity not loadable: " + options_.identity);
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address has port 0, so bind picks a free one; getsockname writes it back into the same
  // struct for port_.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(stopPipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("test TLS server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, since serve() uses the context, the listener and the pipe at once.
  thread_ = std::thread([this] { serve(); });
}

TlsServer::~TlsServer() {
  (void)!write(stopPipe_[1], "x", 1);
  // The stop byte is never read, so the pipe stays readable: it ends a wait inside serveConnection
  // first and then the accept loop.
  thread_.join();
  ::close(listener_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  SSL_CTX_free(context_);
}

void TlsServer::serve() {
  setCurrentThreadName("testTlsServer");
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) serveConnection(fd);
  }
}

// Runs one connection until the client ends it or the server is stopped. Reads wait with poll so
// the stop pipe is always watched.
void TlsServer::serveConnection(int fd) {
  SSL* ssl = SSL_new(context_);
  SSL_set_fd(ssl, fd);
  // Waits until the socket is ready in the direction OpenSSL asked for or a stop arrives; false
  // means stop, even if the socket is ready too.
  auto waitFor = [&](bool forWrite) {
    pollfd fds[2] = {{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0}, {stopPipe_[0], POLLIN, 0}};
    poll(fds, 2, -1);
    return fds[1].revents == 0;
  };
  int flags = fcntl(fd, F_GETFL, 0);
  // Non-blocking, so that OpenSSL returns WANT_READ or WANT_WRITE instead of blocking where the
  // stop pipe goes unwatched.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  bool live = true;
  bool finishedClean = false;
  for (;;) {
    const int rc = SSL_accept(ssl);
    if (rc == 1) break;
    const int error = SSL_get_error(ssl, rc);
    if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || !waitFor(error == SSL_ERROR_WANT_WRITE)) {
      ++failedHandshakes_;
      live = false;
      break;
    }
  }
  if (live) lastVersion_ = SSL_version(ssl);
  char buffer[16384];
  while (live) {
    const int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got <= 0) {
      const int error = SSL_get_error(ssl, got);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        live = waitFor(error == SSL_ERROR_WANT_WRITE);
        continue;
      }
      // A TLS close and a bare TCP close both end here; a stop leaves through `live` and is not
      // counted.
      finishedClean = true;
      break;
    }
    received_ += got;
    int sent = 0;
    while (options_.echo && live && sent < got) {
      // `sent` moves only on success, so a retry repeats the same pointer and length, as OpenSSL
      // requires.
      const int n = SSL_write(ssl, buffer + sent, got - sent);
      if (n > 0) {
        sent += n;
        continue;
      }
      const int error = SSL_get_error(ssl, n);
      live = (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && waitFor(error == SSL_ERROR_WANT_WRITE);
    }
  }
  SSL_free(ssl);
  // The error queue belongs to the thread, not to the SSL object; leftovers would mislead
  // SSL_get_error on the next connection.
  ERR_clear_error();
  ::close(fd);
  if (finishedClean) ++finished_;
}

}  // namespace transport_testing
