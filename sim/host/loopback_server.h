// The part every server of the simulated host shares: a listening socket on an ephemeral
// 127.0.0.1 port, an accept thread ("hsim-accept"), one thread per connection ("hsim-conn") and a
// stop that ends them all. What a connection does is the subclass's serve().
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace hsim {

class LoopbackServer {
 public:
  explicit LoopbackServer(std::string service) : service_(std::move(service)) {}
  // Subclasses call stop() in their own destructor, before their members go.
  virtual ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Listens on 127.0.0.1 at an ephemeral port and starts accepting. "" or why not.
  std::string start();
  int port() const { return port_; }
  const std::string& service() const { return service_; }

  // Shuts every connection down (pending reads, waits and stalls end at once) and joins the
  // threads. Idempotent.
  void stop();

 protected:
  // Runs on the connection's own thread. `fd` is blocking and stays open until the thread has
  // ended; serve must not close it.
  virtual void serve(int fd) = 0;

  // Waits up to `ms` of real time; false when the server is stopping.
  bool pause(int ms);
  bool stopping();
  // Holds a stalled connection, discarding what arrives, until its peer closes it or the server
  // stops. `onFirstBytes` runs once, when the first bytes arrive or the hold ends without any.
  void hold(int fd, const std::function<void()>& onFirstBytes = {});
  // Counts a call of `method`: (calls of that method, all calls) on this server, from 1.
  std::pair<int, int> countCall(const std::string& method);

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void acceptLoop();
  void reapFinished();

  const std::string service_;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptThread_;

  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::map<std::string, int> calls_;  // by method name; "*" counts all
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace hsim
