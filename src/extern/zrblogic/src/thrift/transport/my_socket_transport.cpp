/*
 * Forwards Thrift's transport calls to a shared ISocket and turns its results into Thrift's return
 * values and exceptions. open() comes first; read() and write() check isOpen() on every call. The
 * destructor closes the socket itself, even when someone else still holds a pointer to it.
 */
#include "thrift/transport/my_socket_transport.h"

#include <cerrno>

#include <thrift/transport/TTransportException.h>

using apache::thrift::transport::TTransportException;

MySocketTransport::MySocketTransport(std::shared_ptr<ISocket> socket, const std::string& host, int port,
                                     int priority)
    : port_(port), socket_(std::move(socket)) {
  if (socket_) {
    socket_->setPriority(priority);
    socket_->setAddress(host, port);
  }
}

MySocketTransport::~MySocketTransport() {
  if (socket_) socket_->close();
}

bool MySocketTransport::isOpen() const { return socket_ && socket_->isOpen(); }

void MySocketTransport::open() {
  if (socket_ && !socket_->open()) {
    // errno is taken as the socket's open() left it, so nothing that could change it may come
    // between the two.
    throw TTransportException(TTransportException::NOT_OPEN, "socket()", errno);
  }
}

void MySocketTransport::close() {
  if (socket_) socket_->close();
}

uint32_t MySocketTransport::read(uint8_t* buf, uint32_t len) {
  if (!isOpen()) throw TTransportException(TTransportException::NOT_OPEN, "Called read on non-open socket");
  const int got = socket_->read(reinterpret_cast<char*>(buf), len, recvTimeoutMs_);
  // A negative result must not reach the cast: -1 would turn into 4294967295 bytes read.
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

void MySocketTransport::write(const uint8_t* buf, uint32_t len) {
  if (!isOpen()) throw TTransportException(TTransportException::NOT_OPEN, "Called write on non-open socket");
  if (len == 0) return;
  if (socket_->write(reinterpret_cast<const char*>(buf), len) != len) {
    throw TTransportException(TTransportException::UNKNOWN, "Called write failed!");
  }
}
