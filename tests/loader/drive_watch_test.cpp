/*
 * Checks the lookup that finds the device's drive among the mounted ones, and the arrival, removal
 * and retry logic of DriveWatch, without real hardware and without sleeping. VolumeTree writes a
 * mount table and a sysfs tree into a temporary home and points the volume roots at them until it
 * is destroyed, so the lookup reads what the test wrote. The retry tests replace that lookup with
 * ScriptedDrives, whose makeWatch gives DriveWatch a check that answers from queues and a callback
 * that records reports. Time moves by clock.advance, and runDueRetries then acts on it. The
 * watch's functions point into ScriptedDrives, which therefore has to outlive the watch.
 */
#include "loader/drive_watch.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include "loader/loader_steps.h"
#include "platform/volumes.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary that closes at the end of its statement, so the whole text is in the
// file before the next step reads it. An existing file is replaced, not appended to.
void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A fake mount table and sysfs tree under a temporary folder, installed as the volume roots.
class VolumeTree {
 public:
  // home_ is declared before the two paths and so exists when they are built from it. The mount
  // table itself is not written here; it appears with the first mount() or mountOthers().
  VolumeTree() : sysfs_(home_.path("sys")), mountInfo_(home_.path("mountinfo")) {
    // linkPartition puts its symlinks in this folder, and create_symlink does not make missing
    // parents.
    fs::create_directories(sysfs_ / "dev" / "block");
    platform::volumes::setRoots({mountInfo_.string(), sysfs_.string()});
  }
  // The destructor body runs before home_ goes, so the roots stop pointing into the tree while it
  // still exists.
  ~VolumeTree() { platform::volumes::setRoots({}); }

  // A USB stick on its own port: the USB device folder (idVendor, idProduct, optional serial),
  // its interface, the SCSI disk with `model` (space padded as disks report it) and a partition
  // linked from dev/block/<devNumber>.
  void addUsbDisk(const std::string& devNumber, const std::string& model, const std::string& vendor,
                  const std::string& product, const std::string* serial) {
    // Ports count from 1, which keeps the folders of several sticks apart: the first is 1-1 with
    // SCSI address 1:0:0:0, the second 1-2 with 2:0:0:0.
    const int port = ++ports_;
    const fs::path usb = sysfs_ / "devices/pci0000:00/0000:00:14.0/usb1" / ("1-" + std::to_string(port));
    writeText(usb / "idVendor", vendor + "\n");
    writeText(usb / "idProduct", product + "\n");
    // A null serial leaves the file out, while an empty one writes a file holding just a line end.
    // The identity test uses both.
    if (serial) writeText(usb / "serial", *serial + "\n");
    const std::string scsi = std::to_string(port) + ":0:0:0";
    // Cutting the last two characters turns the address 1:0:0:0 into the target name target1:0:0.
    const fs::path disk = usb / ("1-" + std::to_string(port) + ":1.0") / ("host" + std::to_string(port)) /
                          ("target" + scsi.substr(0, scsi.size() - 2)) / scsi;
    writeText(disk / "model", model + "\n");
    linkPartition(devNumber, disk / "block/sdx/sdx1");
  }

  // A disk on another bus (no USB ancestor).
  void addAtaDisk(const std::string& devNumber, const std::string& model) {
    // The path is fixed, so a tree has room for one such disk; a second call would overwrite its
    // model.
    const fs::path disk = sysfs_ / "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    writeText(disk / "model", model + "\n");
    linkPartition(devNumber, disk / "block/sda/sda1");
  }

  void linkPartition(const std::string& devNumber, const fs::path& partition) {
    fs::create_directories(partition);
    // The link is relative, as in the real sysfs, and resolves to a place inside the tree
    // (../../devices/...). Linking the same device number twice throws, because the link already
    // exists.
    fs::create_symlink(fs::relative(partition, sysfs_ / "dev/block"), sysfs_ / "dev/block" / devNumber);
  }

  // `path` as the kernel writes it (blanks as "\040").
  void mount(const std::string& devNumber, const std::string& path) {
    addMountLine(devNumber, path);
    // The file is rewritten from the text collected so far, so earlier mounts stay in the table,
    // in the order they were added.
    writeText(mountInfo_, mountInfoText_);
  }

  // `count` mounts of block devices sysfs does not know, written at once.
  void mountOthers(int count) {
    // 0:50 is not linked in dev/block, so these mounts have no identity to read. The path takes
    // the counter's value before addMountLine raises it: the first is /run/other/0, the next
    // /run/other/1.
    for (int i = 0; i < count; ++i) addMountLine("0:50", "/run/other/" + std::to_string(mounts_));
    writeText(mountInfo_, mountInfoText_);
  }

  // Mounts in the table so far, the root file system's included.
  int mounts() const { return 1 + mounts_; }

  fs::path outside() const { return fs::path(home_.root()) / "outside"; }
  std::string path(const std::string& relative) const { return home_.path(relative); }
  const fs::path& sysfs() const { return sysfs_; }

 private:
  void addMountLine(const std::string& devNumber, const std::string& path) {
    // Mount ids follow the counter, the first added line getting 31, clear of the root line's 22.
    // The device number and the path are what tells the lines apart; the source /dev/sdx1 is the
    // same in all of them.
    mountInfoText_ += std::to_string(30 + ++mounts_) + " 25 " + devNumber + " / " + path +
                      " rw,nosuid,nodev shared:1 - vfat /dev/sdx1 rw,uid=1000\n";
  }

  testing_support::ScopedHome home_;
  fs::path sysfs_;
  fs::path mountInfo_;
  // The root file system's line, on device 0:21, which has no link in the fake sysfs either.
  std::string mountInfoText_ = "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/root rw\n";
  int ports_ = 0;
  int mounts_ = 0;
};

const std::string kSerial = "ZRB31A0001";

TEST(DriveIdentity, FirstDeviceDriveAndItsIdentity) {
  const std::string noSerial;
  // The hyphen is what makes this serial unacceptable.
  const std::string badSerial = "AB-12";
  struct Case {
    const char* name;
    std::string model, vendor, product;
    // Points at kSerial or one of the strings above, or is null for a disk without a serial file.
    const std::string* serial;
    std::string mountAs;  // as written in the table
    // found needs a usable serial as well as the right disk. Without one, drive still names the
    // device's mount while the ids stay 0 and the serial stays empty.
    bool found;
    std::string drive;    // expected drive (decoded path)
    int productId, vendorId;
  };
  // Vendor and product are bare hex text as sysfs has them, in either letter case: "3a1e" and
  // "3A1E" both give 0x3A1E. The mount table's octal escapes are decoded, \040 to a blank and \011
  // to a tab.
  const Case cases[] = {
      {"good device", "ZRB31           ", "3a1e", "0a07", &kSerial, "/media/u/ZRB31", true, "/media/u/ZRB31",
       0x0A07, 0x3A1E},
      {"escaped blanks", "Zub", "3A1E", "0A01", &kSerial, "/media/u/My\\040Zub\\011x", true, "/media/u/My Zub\tx",
       0x0A01, 0x3A1E},
      {"other vendor", "Cruzer Blade", "0781", "5567", &kSerial, "/media/u/STICK", false, "", 0, 0},
      {"missing serial", "ZRB30", "3a1e", "0a03", nullptr, "/media/u/ZRB30", false, "/media/u/ZRB30", 0, 0},
      {"serial not a word", "ZRB30", "3a1e", "0a03", &badSerial, "/media/u/ZRB30", false, "/media/u/ZRB30", 0, 0},
      {"empty serial", "ZRB30", "3a1e", "0a03", &noSerial, "/media/u/ZRB30", false, "/media/u/ZRB30", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VolumeTree tree;
    // A disk on another bus that carries a device marker comes first and is passed over.
    tree.addAtaDisk("8:1", "Zub internal");
    tree.mount("8:1", "/media/u/internal");
    tree.addUsbDisk("8:17", c.model, c.vendor, c.product, c.serial);
    tree.mount("8:17", c.mountAs);

    const DeviceUsbInfo info = findFirstDeviceUsbInfo();
    EXPECT_EQ(info.found, c.found);
    EXPECT_EQ(info.drive, c.drive);
    EXPECT_EQ(info.productId, c.productId);
    EXPECT_EQ(info.vendorId, c.vendorId);
    EXPECT_EQ(info.serial, c.found ? kSerial : "");
  }
}

TEST(DriveIdentity, StepTableHoldsTheRealLookup) {
  VolumeTree tree;
  tree.addUsbDisk("8:17", "ZRB31", "3a1e", "0a07", &kSerial);
  tree.mount("8:17", "/media/u/ZRB31");
  // The serial comes from this tree, so a stub in the step table could not produce it.
  const DeviceUsbInfo info = loaderSteps().findFirstDeviceUsbInfo();
  EXPECT_TRUE(info.found);
  EXPECT_EQ(info.serial, kSerial);
}

TEST(DriveIdentity, IsDeviceDriveTellsUnreadableFromNotTheDevice) {
  VolumeTree tree;
  // The blanks and the tab around the model must be gone from the reported name, while the blank
  // inside it stays.
  tree.addUsbDisk("8:17", " ZRB31 Drive\t ", "3a1e", "0a07", &kSerial);
  tree.mount("8:17", "/media/u/ZRB31");
  tree.addUsbDisk("8:33", "Cruzer Blade", "0781", "5567", &kSerial);
  tree.mount("8:33", "/media/u/STICK");
  tree.mount("8:49", "/media/u/NOT\\040YET");  // mounted, its block device not in sysfs yet
  // A link that leads out of the sysfs tree is not followed.
  writeText(tree.outside() / "disk/model", "ZRB31\n");
  fs::create_directories(tree.outside() / "disk/block/sdz/sdz1");
  // The target does carry a matching model, so following the link would get further than it
  // should; the drive has to count as unreadable instead.
  fs::create_symlink(tree.outside() / "disk/block/sdz/sdz1", tree.sysfs() / "dev/block/8:65");
  tree.mount("8:65", "/media/u/ESCAPE");

  struct Case {
    std::string drive;
    // opened says whether the identity could be read at all. False for both means "not known yet",
    // which DriveWatch retries; opened without device is a final no.
    bool device, opened;
    std::string name;
  };
  const Case cases[] = {
      {"/media/u/ZRB31", true, true, "ZRB31 Drive"},
      {"/media/u/STICK", false, true, ""},
      {"/media/u/NOT YET", false, false, ""},
      {"/media/u/ESCAPE", false, false, ""},
      {"/media/u/GONE", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    std::string name;
    // Starts as the opposite of the expected value, so a call that leaves opened unset fails the
    // test.
    bool opened = !c.opened;
    EXPECT_EQ(isDeviceDrive(c.drive, name, opened), c.device);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(name, c.name);
  }
}

TEST(DriveIdentity, MissingMountTableFindsNothing) {
  VolumeTree tree;
  // Replaces the roots that the tree installed; the tree's destructor resets them as usual.
  platform::volumes::setRoots({tree.sysfs().string() + "/no-such-table", tree.sysfs().string()});
  EXPECT_TRUE(platform::volumes::listMounts().empty());
  EXPECT_FALSE(findFirstDeviceUsbInfo().found);
}

// The walk reads at most 10000 mounts; a table that goes on past them is not walked further.
TEST(DriveIdentity, WalkGivesUpPastItsBoundAndSaysSoOnce) {
  constexpr int kBound = 10000;
  struct Case {
    const char* name;
    int before;  // mounts before the device's, the root file system's included
    bool device;
    int after;   // mounts after the device's (or after the others, without one)
    bool found, logged;
  };
  // With the root line counted, the first case has the device as mount 10001 and misses it. In the
  // second it is mount 10000 and is found, so the mount after it is not reached and nothing is
  // logged. Exactly 10000 mounts without a device end quietly, and 10005 log the message.
  const Case cases[] = {
      {"device past the bound", kBound, true, 0, false, true},
      {"device the last mount within the bound", kBound - 1, true, 1, true, false},
      {"no device, the table just at the bound", kBound, false, 0, false, false},
      {"no device, the table past the bound", kBound, false, 5, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VolumeTree tree;
    testing_support::LogCapture log(tree.path("log"));
    // The root mount is already in the table, so a before of 10000 adds 9999 others.
    tree.mountOthers(c.before - tree.mounts());
    if (c.device) {
      tree.addUsbDisk("8:17", "ZRB31", "3a1e", "0a07", &kSerial);
      tree.mount("8:17", "/media/u/ZRB31");
    }
    tree.mountOthers(c.after);

    const DeviceUsbInfo info = findFirstDeviceUsbInfo();
    EXPECT_EQ(info.found, c.found);
    EXPECT_EQ(info.drive, c.found ? "/media/u/ZRB31" : "");
    log.stop();
    int deadLoopLines = 0;
    for (const std::string& line : log.lines()) {
      const std::size_t text = line.find("]: ");  // past the line's header
      // The rest of the line after the three characters "]: " has to equal the message exactly,
      // and a match adds 1. Lines without that separator add 0.
      deadLoopLines += text != std::string::npos && line.compare(text + 3, std::string::npos, "Dead loop, break") == 0;
    }
    EXPECT_EQ(deadLoopLines, c.logged ? 1 : 0);
  }
}

TEST(DriveIdentity, DeviceTypeFromName) {
  struct Case {
    std::string name;
    int productId;
    std::string type;
  };
  // The plain names "Zub" and "Quorvane Zub" leave the type to the product id: 0x0A01, 0x0A02 and
  // 0x0A0B give ZRB20, 0x0A03 and 0x0A06 give ZRB30. Other names are the type themselves, even one
  // that merely begins with "Zub".
  const Case cases[] = {
      {"Zub", 0x0A01, "ZRB20"},          {"Quorvane Zub", 0x0A02, "ZRB20"}, {"Zub", 0x0A03, "ZRB30"},
      {"Quorvane Zub", 0x0A06, "ZRB30"}, {"Zub", 0x0A0B, "ZRB20"},          {"ZRB31", 0x0A03, "ZRB31"},
      {"Zub 2", 0x0A03, "Zub 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.productId));
    EXPECT_EQ(deviceTypeFromName(c.name, c.productId), c.type);
  }
}

// A scripted drive check: each drive answers from its queue of results, the last one repeated.
struct ScriptedDrives {
  struct Answer {
    bool device, opened;
  };
  // A drive without a queue answers as unreadable.
  std::map<std::string, std::deque<Answer>> answers;
  std::map<std::string, int> checks;
  struct Report {
    bool added;
    std::string drive, name;
    bool operator==(const Report&) const = default;
  };
  std::vector<Report> reports;

  // Both lambdas hold this, so the object must stay where it is for as long as the watch may call
  // them.
  DriveWatch makeWatch() {
    return DriveWatch([this](bool added, const std::string& drive, const std::string& name) {
                        reports.push_back({added, drive, name});
                      },
                      [this](const std::string& drive, std::string& name, bool& opened) {
                        ++checks[drive];
                        auto& queue = answers[drive];
                        // Copied before pop_front, which destroys the front element.
                        const Answer answer = queue.empty() ? Answer{false, false} : queue.front();
                        if (queue.size() > 1) queue.pop_front();
                        opened = answer.opened;
                        // The name is left alone for a drive that is not the device.
                        if (answer.device) name = "ZRB31";
                        return answer.device;
                      });
  }
};

constexpr ScriptedDrives::Answer kUnreadable{false, false};
constexpr ScriptedDrives::Answer kOther{false, true};
constexpr ScriptedDrives::Answer kDevice{true, true};

TEST(DriveRetry, UnreadableDriveIsCheckedFiveTimesThenGivenUp) {
  testing_support::ScopedFakeClock clock;
  ScriptedDrives drives;
  DriveWatch watch = drives.makeWatch();
  drives.answers["/media/a"] = {kUnreadable};

  watch.update({"/media/a"});
  EXPECT_EQ(drives.checks["/media/a"], 1);
  // kRetryChecks is 4, so with the check at arrival the drive is looked at at 0, 500, 1000, 1500
  // and 2000 ms. Stepping 499 ms and then 1 ms shows that a retry runs when it is due and not
  // earlier.
  for (int retry = 1; retry <= DriveWatch::kRetryChecks; ++retry) {
    EXPECT_EQ(watch.checksLeft("/media/a"), DriveWatch::kRetryChecks - retry + 1);
    EXPECT_EQ(watch.msUntilNextRetry(), 500);
    clock.advance(499);
    watch.runDueRetries();
    EXPECT_EQ(drives.checks["/media/a"], retry);
    clock.advance(1);
    watch.runDueRetries();
    EXPECT_EQ(drives.checks["/media/a"], retry + 1);
  }
  // -1 stands for no retry pending, both for one drive and for the watch as a whole.
  EXPECT_EQ(watch.checksLeft("/media/a"), -1);
  EXPECT_EQ(watch.msUntilNextRetry(), -1);
  clock.advance(5000);
  watch.runDueRetries();
  EXPECT_EQ(drives.checks["/media/a"], 5);
  EXPECT_TRUE(drives.reports.empty());
}

TEST(DriveRetry, DeviceRecognisedOnALaterCheckIsReportedOnce) {
  testing_support::ScopedFakeClock clock;
  ScriptedDrives drives;
  DriveWatch watch = drives.makeWatch();
  // The third check, at 1000 ms, is the one that succeeds, and it ends the retries although two
  // are left.
  drives.answers["/media/a"] = {kUnreadable, kUnreadable, kDevice};

  watch.update({"/media/a"});
  clock.advance(500);
  watch.runDueRetries();
  EXPECT_TRUE(drives.reports.empty());
  clock.advance(500);
  watch.runDueRetries();
  EXPECT_EQ(drives.reports, (std::vector<ScriptedDrives::Report>{{true, "/media/a", "ZRB31"}}));
  EXPECT_EQ(watch.checksLeft("/media/a"), -1);
  clock.advance(5000);
  watch.runDueRetries();
  EXPECT_EQ(drives.checks["/media/a"], 3);
}

TEST(DriveRetry, SecondArrivalRestartsTheTimerWithoutAddingChecks) {
  testing_support::ScopedFakeClock clock;
  ScriptedDrives drives;
  DriveWatch watch = drives.makeWatch();
  drives.answers["/media/a"] = {kUnreadable};

  watch.onArrival("/media/a");
  clock.advance(500);
  watch.runDueRetries();
  EXPECT_EQ(watch.checksLeft("/media/a"), 3);
  // The retry at 500 ms left 3 checks and the next was due at 1000 ms. The second arrival at 800
  // ms moves that to 1300 ms, so the look at 1000 ms does nothing and the one at 1300 ms brings
  // the count to 2.
  clock.advance(300);
  watch.onArrival("/media/a");
  EXPECT_EQ(watch.checksLeft("/media/a"), 3);
  EXPECT_EQ(watch.msUntilNextRetry(), 500);
  clock.advance(200);
  watch.runDueRetries();
  EXPECT_EQ(watch.checksLeft("/media/a"), 3);
  clock.advance(300);
  watch.runDueRetries();
  EXPECT_EQ(watch.checksLeft("/media/a"), 2);
}

TEST(DriveRetry, SnapshotsGiveArrivalsAndRemovals) {
  testing_support::ScopedFakeClock clock;
  ScriptedDrives drives;
  DriveWatch watch = drives.makeWatch();
  drives.answers["/media/dev"] = {kDevice};
  drives.answers["/media/other"] = {kOther};
  drives.answers["/media/slow"] = {kUnreadable};

  watch.update({"/media/dev", "/media/other", "/media/slow"});
  EXPECT_EQ(drives.reports, (std::vector<ScriptedDrives::Report>{{true, "/media/dev", "ZRB31"}}));
  EXPECT_EQ(watch.checksLeft("/media/other"), -1);  // read and not the device: no retry
  EXPECT_EQ(watch.checksLeft("/media/slow"), DriveWatch::kRetryChecks);

  // An unchanged snapshot checks nothing again.
  watch.update({"/media/dev", "/media/other", "/media/slow"});
  EXPECT_EQ(drives.checks["/media/dev"], 1);

  // Removal drops the retry and is reported for every drive, recognised or not.
  drives.reports.clear();
  watch.update({"/media/dev"});
  EXPECT_EQ(watch.checksLeft("/media/slow"), -1);
  EXPECT_EQ(watch.msUntilNextRetry(), -1);
  EXPECT_EQ(drives.reports, (std::vector<ScriptedDrives::Report>{{false, "/media/other", ""}, {false, "/media/slow", ""}}));
  clock.advance(5000);
  watch.runDueRetries();
  EXPECT_EQ(drives.checks["/media/slow"], 1);

  // The same path with a new generation was unplugged and plugged again between two looks.
  drives.reports.clear();
  // The earlier snapshots gave the path without this generation, so "7" already counts as
  // unplugged and plugged again. Repeating "7" reports nothing, and "9" gives the second removal
  // and arrival: four reports from three updates.
  watch.update(DriveWatch::Snapshot{{"/media/dev", "7"}});
  watch.update(DriveWatch::Snapshot{{"/media/dev", "7"}});
  watch.update(DriveWatch::Snapshot{{"/media/dev", "9"}});
  EXPECT_EQ(drives.reports, (std::vector<ScriptedDrives::Report>{{false, "/media/dev", ""},
                                                                 {true, "/media/dev", "ZRB31"},
                                                                 {false, "/media/dev", ""},
                                                                 {true, "/media/dev", "ZRB31"}}));
}

TEST(DriveRetry, WithoutACallbackNothingIsChecked) {
  testing_support::ScopedFakeClock clock;
  int checks = 0;
  // The check would answer "unreadable", so a watch that did call it would also leave a retry
  // pending.
  DriveWatch watch(nullptr, [&](const std::string&, std::string&, bool& opened) {
    ++checks;
    opened = false;
    return false;
  });
  watch.update({"/media/a"});
  watch.update(std::vector<std::string>{});
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(watch.msUntilNextRetry(), -1);
}

}  // namespace
