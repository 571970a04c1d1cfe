// The abstract socket the RPC transports use, its replaceable factory, and the process-wide
// default factory. Operations report failure by their results; nothing throws.
#pragma once

#include <memory>
#include <string>

class ISocket {
 public:
  virtual ~ISocket() = default;

  // The kind fixed at construction: 0 = TCP stream, 1 = UDP datagram.
  virtual int type() = 0;
  // A descriptor is present and the socket has not been interrupted or closed.
  virtual bool isOpen() = 0;
  // TCP: connects to the address set by setAddress (dotted IPv4 only; host names are not
  // resolved). A connect not complete within 10 ms fails. UDP: makes the descriptor only.
  virtual bool open() = 0;
  // Starts listening (TCP only; false for UDP).
  virtual bool listen() = 0;
  // Waits up to `ms` (<= 0: the receive time-out, or no limit) for a connection; empty when none.
  virtual std::shared_ptr<ISocket> accept(int ms) = 0;
  // The same as interrupt(): the socket stays unusable; descriptors close on destruction.
  virtual void close() = 0;
  virtual void setName(std::string name) = 0;
  // Bind address used when the descriptor is made; port 0 means no bind.
  virtual void setLocalAddress(std::string ip, int port) = 0;
  // The remote end: connect target and UDP destination.
  virtual void setAddress(std::string ip, int port) = 0;
  // When on, read() waits until the whole buffer is filled (or time-out, end of stream, interrupt).
  virtual void setReadFully(bool on) = 0;
  // Bytes read into `buffer` (at most `size`), waiting up to `ms` per wait (<= 0: the receive
  // time-out, or no limit when that is 0). 0 when nothing came, on interrupt or end of stream;
  // bytes received before an end of stream or time-out are returned, not dropped.
  virtual int read(char* buffer, unsigned size, int ms) = 0;
  // `length` on success; 0 or 0xFFFFFFFF on failure (0 also for a length of 0).
  virtual unsigned write(const char* data, unsigned length) = 0;
  // Whether listen() makes the signal that interruptChildren() raises on accepted sockets.
  virtual void setInterruptChildren(bool on) = 0;
  virtual void setRecvTimeout(int ms) = 0;
  virtual void setSendTimeout(int ms) = 0;
  // Thread-safe: cuts a wait of another thread short; the socket stays unusable afterwards.
  virtual void interrupt() = 0;
  // Thread-safe: interrupts every socket this listener accepted that is waiting; this socket's
  // own state is unchanged.
  virtual void interruptChildren() = 0;
  virtual void setPriority(int priority) { (void)priority; }
  virtual int localPort() = 0;
  // Remote port and address (for an accepted socket, the peer's).
  virtual int port() = 0;
  virtual std::string address() = 0;
  // True when the socket becomes readable within `ms` (negative: no limit).
  virtual bool waitReadable(int ms) = 0;
};

class ISocketInterface {
 public:
  virtual ~ISocketInterface() = default;
  // This host's local IPv4 address as dotted text; "" when unknown. The argument is unused.
  virtual std::string localIp(std::string unused) = 0;
  virtual std::shared_ptr<ISocket> createClient() = 0;
  virtual std::shared_ptr<ISocket> createServer() = 0;
};

// Makes `factory` the default; an empty pointer installs a new DefaultISocketInterface. Sockets
// made earlier keep their kind.
void setDefaultSocketInterface(std::shared_ptr<ISocketInterface> factory);

// The current default factory (never empty).
std::shared_ptr<ISocketInterface> defaultSocketInterface();

// createClient() of the current default factory.
std::shared_ptr<ISocket> createDefaultClientSocket();
