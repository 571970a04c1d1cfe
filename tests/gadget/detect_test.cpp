// The detect thread's scans: a change notification that comes while the last allowed scan runs
// still gets its scan, so a device that appears then is brought up.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "link_fixture.h"
#include "platform/device_ids.h"
#include "platform/sim/hid_sim_layout.h"

namespace gadget_testing {
namespace {

namespace layout = platform::hid::sim_layout;

// An interface in the simulator's folder whose descriptor is a FIFO: every read of it by the
// library waits until the test serves it, so the test holds a scan at a read of its choosing.
class HeldInterface {
 public:
  explicit HeldInterface(const std::string& simFolder)
      : socket_(layout::socketPath(simFolder, "held")), descriptor_(layout::descriptorPath(simFolder, "held")) {
    ::mkdir(simFolder.c_str(), 0700);
    ::mkdir(layout::hidFolder(simFolder).c_str(), 0700);
    const int made = ::open(socket_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made >= 0) ::close(made);
    ready_ = made >= 0 && ::mkfifo(descriptor_.c_str(), 0600) == 0;
    // A reader's close of the FIFO: that read of the descriptor is over.
    watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ready_ = ready_ && watch_ >= 0 && ::inotify_add_watch(watch_, descriptor_.c_str(), IN_CLOSE_NOWRITE) >= 0;
  }
  ~HeldInterface() {
    if (watch_ >= 0) ::close(watch_);
    ::unlink(socket_.c_str());
    ::unlink(descriptor_.c_str());
  }
  HeldInterface(const HeldInterface&) = delete;
  HeldInterface& operator=(const HeldInterface&) = delete;

  bool ready() const { return ready_; }

  // Waits (bounded) until the library opens the descriptor to read it; the writing end then, or -1.
  int awaitRead() {
    int fd = -1;
    eventually([&] {
      fd = ::open(descriptor_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return fd >= 0;
    });
    return fd;
  }
  // Gives the waiting read `text` and waits (bounded) until the reader has closed the descriptor.
  bool serve(int fd, const std::string& text) {
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    pollfd entry{watch_, POLLIN, 0};
    const int waited = static_cast<int>(std::chrono::milliseconds(kBound).count());
    if (!written || ::poll(&entry, 1, waited) != 1) return false;
    char events[4096];
    return ::read(watch_, events, sizeof events) > 0;
  }
  bool serveNextRead(const std::string& text) { return serve(awaitRead(), text); }

  void removeSocket() { ::unlink(socket_.c_str()); }
  // Ends a read waiting for the test (with nothing: no descriptor).
  void endWaitingRead() {
    const int fd = ::open(descriptor_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }

 private:
  std::string socket_;
  std::string descriptor_;
  int watch_ = -1;
  bool ready_ = false;
};

// The descriptor of a link interface: what a scan opens.
std::string linkDescriptor() {
  platform::hid::DeviceInfo info;
  info.vendorId = device_ids::kVendorId;
  info.productId = device_ids::kMainProductId;
  info.usagePage = ZRB_USB_LINK_USAGE_PAGE;
  info.usage = 1;
  info.inputReportLength = ZRB_USB_LINK_REPORT_LENGTH;
  info.outputReportLength = ZRB_USB_LINK_REPORT_LENGTH;
  info.interfaceNumber = 0;
  std::string text;
  layout::encodeDescriptor(info, text);
  return text;
}

class Detect : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    gbase_timing timing = fastTiming();
    timing.scan_attempts = 1;  // the second failed scan is the last before scanning waits
    gbase_timing_set(&timing);
  }
  // The stop joins the detect thread, which may wait in a read of the held descriptor: until the
  // stop is done, every such read ends at once.
  void TearDown() override {
    held.removeSocket();
    std::atomic<bool> stopped{false};
    std::thread releaser([&] {
      while (!stopped.load()) {
        held.endWaitingRead();
        std::this_thread::sleep_for(1ms);
      }
    });
    LinkFixture::TearDown();
    stopped = true;
    releaser.join();
  }

  HeldInterface held{sim.folder()};
};

TEST_F(Detect, ANotificationDuringTheLastScanGetsAScanOfItsOwn) {
  ASSERT_TRUE(held.ready());
  ASSERT_EQ(gbase_init(), 0);
  ASSERT_EQ(gbase_evt_register(onEvent, &connects), 0);
  // Each scan reads the held descriptor twice: the listing, then the open (which "fails").
  ASSERT_TRUE(held.serveNextRead(linkDescriptor()));
  ASSERT_TRUE(held.serveNextRead(""));
  ASSERT_TRUE(held.serveNextRead(linkDescriptor()));
  const int open = held.awaitRead();
  ASSERT_GE(open, 0);

  // The last allowed scan waits in its open, its listing made: the device appears now.
  ASSERT_TRUE(sim.plug());
  held.removeSocket();
  ASSERT_TRUE(eventually([&] { return log.count("wnd_dect_dev_change in") > 0; }));
  ASSERT_TRUE(held.serve(open, ""));

  EXPECT_TRUE(eventually([&] { return connects.load() > 0; })) << "the notification was lost";
}

}  // namespace
}  // namespace gadget_testing
