// The drive watch's thread against the simulated drives (the device simulator's and hand-made
// ones) and against a real mount in a private mount namespace.
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "loader/drive_watch.h"
#include "platform/volumes.h"
#include "support/device_sim.h"
#include "support/fake_clock.h"
#include "support/forked_child.h"
#include "support/link_timing.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"

namespace fs = std::filesystem;
using testing_support::eventually;

namespace {

// One call of the drive callback. A removal comes with an empty name.
struct Report {
  bool added;
  std::string drive, name;
  bool operator==(const Report&) const = default;
};

// Lets a failed comparison print readable reports, such as +/media/a "ZRB31" for an arrival. It
// sits in Report's own namespace so that the test library's printer finds it.
std::ostream& operator<<(std::ostream& out, const Report& report) {
  return out << (report.added ? "+" : "-") << report.drive << " \"" << report.name << "\"";
}

// What the callback was told, for the test thread to wait on.
class Reports {
 public:
  // The returned function holds this, so the watch must be stopped before the Reports object goes.
  // It runs on the thread that reports: the watch thread, or the caller of scanDeviceDrives.
  DriveCallback callback(std::function<void()> also = nullptr) {
    return [this, also](bool added, const std::string& drive, const std::string& name) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({added, drive, name});
      }
      // Runs after the report is stored and the lock released, so the test thread can read the
      // reports while also blocks.
      if (also) also();
    };
  }
  // Returns a copy made under the lock, so a caller can index or compare it while the watch adds
  // more.
  std::vector<Report> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  bool waitFor(std::size_t count) {
    // More reports than asked for also satisfy the wait. Tests that must rule out extra ones
    // compare the whole list afterwards.
    return eventually([&] { return seen().size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::vector<Report> seen_;
};

bool threadNamed(const std::string& name) {
  // Each thread of this process has a folder here whose comm file holds its name and a line end,
  // which getline drops. If a thread ends before its file is read, the read fails and it is passed
  // over.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

// Writes a drive into a simulator folder by hand, as the simulator does: the folder, then the
// identity file through a temporary name.
void writeDrive(const std::string& simFolder, const std::string& name, const std::string& identity) {
  const fs::path volumes = fs::path(simFolder) / "volumes";
  fs::create_directories(volumes / name);
  std::ofstream(volumes / (name + ".identity.tmp"), std::ios::binary) << identity;
  // The stream above has closed by now, and the rename swaps the file in at once, so the watch
  // sees the old identity or the complete new one and no half-written text. Writing the same drive
  // again replaces its identity this way.
  fs::rename(volumes / (name + ".identity.tmp"), volumes / (name + ".identity"));
}

// ZORBELLE_SIM pointed at a folder for the test's lifetime.
class ScopedSimFolder {
 public:
  explicit ScopedSimFolder(const std::string& folder) {
    // The value is copied, because the pointer from getenv may not survive the setenv that
    // follows.
    if (const char* old = std::getenv("ZORBELLE_SIM")) saved_ = old;
    ::setenv("ZORBELLE_SIM", folder.c_str(), 1);
  }
  ~ScopedSimFolder() {
    if (saved_) ::setenv("ZORBELLE_SIM", saved_->c_str(), 1);
    else ::unsetenv("ZORBELLE_SIM");
  }

 private:
  // Empty when the variable was not set, which is different from set to an empty string: the
  // destructor removes the variable in the first case and restores it in the second.
  std::optional<std::string> saved_;
};

Json::Value plugWithVolume(const Json::Value& volume) {
  Json::Value request;
  request["cmd"] = "plug";
  request["volume"] = volume;
  return request;
}

// Runs the watch against the device simulator. home comes first because sim's folder lies in it,
// and the watch reports into reports.
class SimulatedDrive : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, also after a failed ASSERT, so the watch thread is gone
  // while reports still exists.
  void TearDown() override { stopDriveWatch(); }

  std::string drive(const std::string& name = "ZORBELLE") const { return sim.folder() + "/volumes/" + name; }

  testing_support::ScopedHome home;
  testing_support::DeviceSim sim{home.path("sim")};
  Reports reports;
};

TEST_F(SimulatedDrive, PlugReportsTheDeviceWithItsTrimmedNameAndUnplugItsRemoval) {
  ASSERT_TRUE(startDriveWatch(reports.callback()));
  Json::Value volume;
  // The surrounding blanks and the tab are missing from the name the callback gets.
  volume["product_id_text"] = " ZRB31 Disk\t ";
  volume["files"]["Version.ini"] = "[Version]\n";
  ASSERT_TRUE(sim.command(plugWithVolume(volume))["ok"].asBool());
  ASSERT_TRUE(reports.waitFor(1));
  EXPECT_EQ(reports.seen()[0], (Report{true, drive(), "ZRB31 Disk"}));
  EXPECT_TRUE(fs::exists(drive() + "/Version.ini")) << "the reported drive is the root as is";

  std::string serial;
  int productId = 0, vendorId = 0;
  ASSERT_TRUE(getUsbDeviceInfo(drive(), serial, productId, vendorId));
  EXPECT_EQ(serial, "ZB2026A0000001");
  EXPECT_EQ(productId, 0x0A01);
  EXPECT_EQ(vendorId, 0x3A1E);

  ASSERT_TRUE(sim.unplug());
  ASSERT_TRUE(reports.waitFor(2));
  EXPECT_EQ(reports.seen()[1], (Report{false, drive(), ""}));
  // This plug sends no volume of its own, so the simulator's own name, ZRB30 Disk, is reported in
  // place of the one set above.
  ASSERT_TRUE(sim.plug());
  ASSERT_TRUE(reports.waitFor(3)) << "plugged again, reported again";
  EXPECT_EQ(reports.seen()[2], (Report{true, drive(), "ZRB30 Disk"}));
}

TEST_F(SimulatedDrive, AVolumeThatIsNotTheDeviceIsIgnored) {
  testing_support::LogCapture log(home.path("log"));
  ASSERT_TRUE(startDriveWatch(reports.callback()));
  writeDrive(sim.folder(), "STICK", "product_id_text=Cruzer Blade\nvendor=0x0781\nproduct=0x5567\nserial=4C53\n");
  ASSERT_TRUE(sim.plug());
  // The stick came first (or in the same look, where it sorts first): by the time the device is
  // reported, the stick has been looked at.
  ASSERT_TRUE(reports.waitFor(1));
  // Deleting the identity file alone makes the drive count as removed; its folder may stay.
  fs::remove(drive("STICK") + ".identity");
  ASSERT_TRUE(reports.waitFor(2));
  // Its removal is reported all the same: the launcher ignores drives it does not list.
  EXPECT_EQ(reports.seen(), (std::vector<Report>{{true, drive(), "ZRB30 Disk"}, {false, drive("STICK"), ""}}));
  // Stopped before the log is read, so a retry line from the watch could not arrive after the
  // check below.
  stopDriveWatch();
  log.stop();
  EXPECT_FALSE(log.contains("StartTimer cDriver:" + drive("STICK"))) << "read and not the device: never retried";
}

TEST_F(SimulatedDrive, ADrivePresentAtStartIsFoundByTheScanNotReportedAsArrival) {
  // The scan reports through the callback given to startDriveWatch, so it returns false both
  // before a start and when no device drive is there.
  EXPECT_FALSE(scanDeviceDrives()) << "no callback";
  ASSERT_TRUE(startDriveWatch(reports.callback()));
  EXPECT_FALSE(scanDeviceDrives()) << "no device drive";
  stopDriveWatch();

  ASSERT_TRUE(sim.plug());
  ASSERT_TRUE(startDriveWatch(reports.callback()));
  EXPECT_TRUE(scanDeviceDrives());
  // Read without waiting, because the scan has called the callback by the time it returns. The
  // single entry also shows that the watch did not report the drive a second time.
  EXPECT_EQ(reports.seen(), (std::vector<Report>{{true, drive(), "ZRB30 Disk"}})) << "on the scanning thread";
  ASSERT_TRUE(sim.unplug());
  ASSERT_TRUE(reports.waitFor(2));
  EXPECT_EQ(reports.seen(), (std::vector<Report>{{true, drive(), "ZRB30 Disk"}, {false, drive(), ""}}));

  stopDriveWatch();
  ASSERT_TRUE(sim.plug());
  EXPECT_FALSE(scanDeviceDrives()) << "the callback went with the stop";
}

TEST_F(SimulatedDrive, ASecondStartReplacesTheCallbackAndStopJoinsTheThread) {
  Reports first;
  ASSERT_TRUE(startDriveWatch(first.callback()));
  // Polled, since the new thread may not carry its name yet when startDriveWatch returns.
  EXPECT_TRUE(eventually([] { return threadNamed("DriveWatch"); }));
  ASSERT_TRUE(startDriveWatch(reports.callback()));
  ASSERT_TRUE(sim.plug());
  ASSERT_TRUE(reports.waitFor(1));
  EXPECT_TRUE(first.seen().empty());

  stopDriveWatch();
  // No polling here: stopDriveWatch has joined the thread, so it must be gone at once.
  EXPECT_FALSE(threadNamed("DriveWatch"));
  stopDriveWatch();  // not running: nothing
  ASSERT_TRUE(startDriveWatch(reports.callback()));
  ASSERT_TRUE(sim.unplug());
  // The drive was still plugged in at the restart and gave no new arrival, so the second report is
  // the removal.
  ASSERT_TRUE(reports.waitFor(2)) << "a stopped watch starts again";
}

TEST_F(SimulatedDrive, StopFromTheCallbackIsRefusedWithoutDeadlock) {
  testing_support::LogCapture log(home.path("log"));
  // The callback runs on the watch thread, which would wait for itself if the stop tried to join
  // it. The call is refused instead, and the removal report below shows that the thread carries
  // on.
  ASSERT_TRUE(startDriveWatch(reports.callback([] { stopDriveWatch(); })));
  ASSERT_TRUE(sim.plug());
  ASSERT_TRUE(reports.waitFor(1));
  ASSERT_TRUE(sim.unplug());
  ASSERT_TRUE(reports.waitFor(2)) << "the watch still runs";
  EXPECT_TRUE(log.waitForLine("stopDriveWatch on the drive watch thread refused"));
  // The same call from the test thread is accepted, even after the refused ones.
  stopDriveWatch();
  EXPECT_FALSE(threadNamed("DriveWatch"));
}

// Uses a simulator folder without a simulator, so the tests decide which files exist and when.
// folder must be declared before simulated, which puts it into the environment.
class SimFolder : public ::testing::Test {
 protected:
  std::string drive(const std::string& name) const { return folder + "/volumes/" + name; }

  testing_support::ScopedHome home;
  std::string folder = home.path("sim");
  ScopedSimFolder simulated{folder};
};

TEST_F(SimFolder, DrivesAreListedByTheirIdentityFiles) {
  const std::string good = "product_id_text=ZRB31\nvendor=0x3a1e\nproduct=0x0a07\nserial=S1\n";
  // B is written before A, yet the list has A first: it is sorted by path, not by time of arrival.
  writeDrive(folder, "B", good);
  writeDrive(folder, "A", good);
  fs::create_directories(drive("NOID"));  // still being written: no identity yet
  // An identity without its folder is not listed, nor is a name with a dot in it, nor a file that
  // still has its temporary name. Of the six things written here, two are drives.
  std::ofstream(drive("NOFOLDER") + ".identity") << good;
  fs::create_directories(drive("bad.name"));
  std::ofstream(drive("bad.name") + ".identity") << good;
  std::ofstream(drive("A") + ".identity.tmp") << good;

  const auto mounts = platform::volumes::listMounts();
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].path, drive("A"));
  EXPECT_EQ(mounts[1].path, drive("B"));
  EXPECT_EQ(mounts[0].devNumber, "sim");
  platform::volumes::Identity identity;
  // A's path and identity file are good, but a mount that carries a block device number does not
  // match the simulated drive, whose number is "sim".
  EXPECT_FALSE(platform::volumes::readIdentity(platform::volumes::Mount{"8:17", drive("A"), "1"}, identity));
  EXPECT_FALSE(platform::volumes::readIdentity(drive("NOID"), identity));
}

TEST_F(SimFolder, IdentityFilesAreBoundedAndMalformedOnesAreNotReadable) {
  struct Case {
    const char* what;
    std::string text;
    bool readable;
    std::string productIdText, serial;
    int vendorId, productId;
  };
  // The ids may be hex with 0x or decimal: 14878 is 0x3A1E and 2563 is 0x0A03. Bare "3a1e", fine
  // in sysfs, is refused here, and 0x10000 is one more than 16 bits hold. A missing serial is
  // allowed and reads as empty. The product id text keeps its blanks at this level; they are
  // trimmed further up. The last case starts with valid lines, so its length alone makes it
  // unreadable.
  const Case cases[] = {
      {"complete", "product_id_text= Zub \nvendor=0x3a1e\nproduct=0x0a03\nserial=S_1\n", true, " Zub ", "S_1", 0x3A1E,
       0x0A03},
      {"no serial, unknown key, no last line end", "x=y\nproduct_id_text=ZRB30\nvendor=0x3a1e\nproduct=0x0a03", true,
       "ZRB30", "", 0x3A1E, 0x0A03},
      {"decimal ids", "product_id_text=ZRB30\nvendor=14878\nproduct=2563\n", true, "ZRB30", "", 0x3A1E, 0x0A03},
      {"empty", "", false, "", "", 0, 0},
      {"no vendor", "product_id_text=ZRB30\nproduct=0x0a03\n", false, "", "", 0, 0},
      {"no product id text", "vendor=0x3a1e\nproduct=0x0a03\n", false, "", "", 0, 0},
      {"vendor too large", "product_id_text=ZRB30\nvendor=0x10000\nproduct=0x0a03\n", false, "", "", 0, 0},
      {"vendor not a number", "product_id_text=ZRB30\nvendor=3a1e\nproduct=0x0a03\n", false, "", "", 0, 0},
      {"product negative", "product_id_text=ZRB30\nvendor=0x3a1e\nproduct=-1\n", false, "", "", 0, 0},
      {"product id text of 513 bytes", "product_id_text=" + std::string(513, 'Z') + "\nvendor=1\nproduct=1\n", false,
       "", "", 0, 0},
      {"longer than 4096 bytes", "product_id_text=ZRB30\nvendor=1\nproduct=1\n" + std::string(4096, '#'), false, "",
       "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the drive of the previous case, so that a leftover identity cannot answer for this
    // one.
    fs::remove_all(folder);
    writeDrive(folder, "D", c.text);
    platform::volumes::Identity identity;
    ASSERT_EQ(platform::volumes::readIdentity(drive("D"), identity), c.readable);
    // Nothing is expected of the other fields after a failed read.
    if (!c.readable) continue;
    EXPECT_EQ(identity.productIdText, c.productIdText);
    EXPECT_TRUE(identity.usb);
    EXPECT_EQ(identity.serial, c.serial);
    EXPECT_EQ(identity.vendorId, c.vendorId);
    EXPECT_EQ(identity.productId, c.productId);
  }
}

TEST_F(SimFolder, ADriveNotReadableAtArrivalIsRetriedOnTheInjectedClock) {
  testing_support::LogCapture log(home.path("log"));
  testing_support::ScopedFakeClock clock;
  Reports reports;
  // Stopped before the clock and the reports go, also when an assertion ends the test early.
  const std::unique_ptr<void, void (*)(void*)> stopWatch(&reports, [](void*) { stopDriveWatch(); });
  ASSERT_TRUE(startDriveWatch(reports.callback()));
  EXPECT_TRUE(fs::is_directory(folder + "/volumes")) << "made for the watch";
  // Without vendor and product the identity is incomplete: the drive is listed and checked, but
  // counts as unreadable and gets its retries.
  writeDrive(folder, "SLOW", "product_id_text=ZRB31\n");
  // Waiting for this line makes sure that the first check has seen the incomplete identity before
  // it is completed. The count of 4 is DriveWatch::kRetryChecks.
  ASSERT_TRUE(log.waitForLine("delay check, driver:" + drive("SLOW") + "  remain retryCount:4"));
  writeDrive(folder, "SLOW", "product_id_text=ZRB31\nvendor=0x3a1e\nproduct=0x0a07\n");
  // Readable now, but nothing looks again before the retry is due on the injected clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // The 700 ms of real time are longer than the 500 ms retry delay, so a watch running on the real
  // clock would have reported by now.
  EXPECT_TRUE(reports.seen().empty());
  // Each poll adds 100 ms, so the retry falls due at the fifth. Polling goes on from there until
  // the watch thread has noticed and reported.
  ASSERT_TRUE(eventually([&] {
    clock.advance(100);
    return !reports.seen().empty();
  }));
  EXPECT_EQ(reports.seen(), (std::vector<Report>{{true, drive("SLOW"), "ZRB31"}}));
  stopDriveWatch();
}

TEST_F(SimFolder, ADriveUnpluggedAndPluggedAgainWhileTheCallbackRunsIsReportedBothWays) {
  // The test holds this mutex to keep the watch thread inside its first callback while the drive
  // is swapped.
  std::mutex gate;
  gate.lock();
  std::atomic<int> calls{0};
  Reports reports;
  ASSERT_TRUE(startDriveWatch(reports.callback([&] {
    // Blocks the first call until the test unlocks gate, then lets go of it at once. Later calls
    // pass straight through.
    if (calls++ == 0) std::lock_guard<std::mutex> wait(gate);
  })));
  const std::string identity = "product_id_text=ZRB31\nvendor=0x3a1e\nproduct=0x0a07\nserial=S1\n";
  writeDrive(folder, "D", identity + "plug=1\n");
  // The count reaches 1 inside the callback, so from here the watch thread cannot look at the
  // folder until gate opens.
  ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
  // Gone and back at the same path before the watch looks again.
  fs::remove(drive("D") + ".identity");
  fs::remove_all(drive("D"));
  // Same path and same device, with a different plug line in the identity.
  writeDrive(folder, "D", identity + "plug=2\n");
  gate.unlock();
  // A watch that compared paths alone would see no change and stop at one report; three are
  // required.
  ASSERT_TRUE(reports.waitFor(3));
  EXPECT_EQ(reports.seen(), (std::vector<Report>{{true, drive("D"), "ZRB31"}, {false, drive("D"), ""},
                                                 {true, drive("D"), "ZRB31"}}));
  stopDriveWatch();
}

// A USB disk whose model names the device, in a fake sysfs tree, as the block device `devNumber`.
void addUsbDisk(const fs::path& sysfs, const std::string& devNumber, const std::string& model) {
  const fs::path usb = sysfs / "devices/pci0000:00/0000:00:14.0/usb1/1-1";
  fs::create_directories(usb);
  std::ofstream(usb / "idVendor") << "3a1e\n";
  std::ofstream(usb / "idProduct") << "0a07\n";
  std::ofstream(usb / "serial") << "ZRB31A0001\n";
  const fs::path disk = usb / "1-1:1.0/host1/target1:0:0/1:0:0:0";
  fs::create_directories(disk / "block/sdx/sdx1");
  std::ofstream(disk / "model") << model << "\n";
  fs::create_directories(sysfs / "dev/block");
  // The link is made last. The watch may be looking at the same moment, and it finds the device
  // number only once the disk's files are complete.
  fs::create_symlink(fs::relative(disk / "block/sdx/sdx1", sysfs / "dev/block"), sysfs / "dev/block" / devNumber);
}

// The real backend: the kernel flags the mount table on a mount and an unmount, in a private mount
// namespace of a child process so that nothing shows outside it. The mounted file system's block
// device appears in the fake sysfs only after the mount, as a drive that is still being set up.
TEST(DriveWatchThread, ARealMountAndUnmountAreReported) {
  // The variable selects the simulated drives, which would keep the watch away from the mount
  // table.
  ASSERT_EQ(std::getenv("ZORBELLE_SIM"), nullptr);
  testing_support::ScopedHome home;
  fs::create_directories(home.path("mnt"));
  // The kernel lists mount points with symlinks resolved, so the reported path can equal point
  // only in that form.
  const std::string point = fs::canonical(home.path("mnt")).string();
  const fs::path sysfs = home.path("sys");
  fs::create_directories(sysfs / "dev/block");

  // The child's exit code is all that comes back, so each failing step has its own number from 20
  // to 27, and 10 means that the test could not be set up.
  enum : int { kPassed = 0, kNoNamespace = 10 };
  testing_support::ForkedChild child([&](testing_support::ForkedChild&) -> int {
    // A mount namespace alone needs privileges. Creating a user namespace along with it gives an
    // ordinary user the rights to mount inside, where the system allows that.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return kNoNamespace;
    // Never mount before our mounts are private: nothing may reach the test machine's table.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoNamespace;
    // Set in the child after unshare, so /proc/self/mountinfo shows the private table.
    platform::volumes::setRoots({"/proc/self/mountinfo", sysfs.string()});
    Reports reports;
    if (!startDriveWatch(reports.callback())) return 20;
    // Mounted after the watch has started; a drive present at the start would not be reported as
    // an arrival.
    if (::mount("zrbtest", point.c_str(), "tmpfs", 0, "size=64k") != 0) return 27;
    struct stat info {};
    // Taken after the mount, so st_dev is the number of the new tmpfs and not of the folder
    // beneath it. That number is what the table shows, and addUsbDisk links it to a USB disk. A
    // check that ran before the link existed is made good by a retry.
    if (::stat(point.c_str(), &info) != 0) return 21;
    addUsbDisk(sysfs, std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev)), "ZRB31 ");
    if (!reports.waitFor(1)) return 22;
    if (!(reports.seen()[0] == Report{true, point, "ZRB31"})) return 23;
    if (::umount(point.c_str()) != 0) return 24;
    if (!reports.waitFor(2)) return 25;
    if (!(reports.seen()[1] == Report{false, point, ""})) return 26;
    stopDriveWatch();
    return kPassed;
  });
  const int result = child.wait();
  // Checked before the comparison with kPassed, so a machine that forbids the namespace skips the
  // test instead of failing it.
  if (result == kNoNamespace) GTEST_SKIP() << "no private mount namespace for this user";
  EXPECT_EQ(result, kPassed) << "the child's step that failed";
}

TEST(DriveWatchThread, CannotStartWithoutAMountTable) {
  ASSERT_EQ(std::getenv("ZORBELLE_SIM"), nullptr);
  testing_support::ScopedHome home;
  platform::volumes::setRoots({home.path("no-such-mountinfo"), "/sys"});
  Reports reports;
  EXPECT_FALSE(startDriveWatch(reports.callback()));
  // A failed start must leave no thread behind, so this is checked without waiting.
  EXPECT_FALSE(threadNamed("DriveWatch"));
  // The roots belong to the whole process, so they are put back for the tests that follow.
  platform::volumes::setRoots({});
  // Stopping after a failed start is allowed and does nothing.
  stopDriveWatch();
}

}  // namespace
