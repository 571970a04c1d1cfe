// The device's file system as a small remote file API (exist, open, close, seek, read, write, list,
// check), the copies between device files and host files or memory built on it, the log export and
// the CA certificate install.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/strings.h"
#include "usbcom/os.h"
#include "usbcom/rc8if_linux.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

// Moves files between host and device by numbered exchanges: open yields a handle and a size, and
// reads and writes go through that handle in pieces of at most 2048 bytes. The whole-file copies
// take a CopyLock, open the host side before the device side, rewind, loop over the pieces, close
// the handle and report through Finish. A reported size of 0 means unknown, and such files are
// read until a short piece. Host files are built as a replacement and committed once the content
// came whole. Listing, log export and certificate install combine these steps with shell commands
// or one further exchange.
constexpr int kPathField = 256;   // 255 characters and the NUL
constexpr int kFilePiece = 2048;  // the device moves at most this much an exchange
constexpr int kCopyPiece = 4096;
constexpr int kLogPiece = 1024;
constexpr std::uint32_t kListMax = 10240;
constexpr std::size_t kListColumn = 56;
constexpr std::size_t kListNameMax = 127;
constexpr std::uint32_t kReadFlags = 0, kReadMode = 0;
constexpr std::uint32_t kWriteFlags = 50, kWriteMode = 484;  // octal 744
constexpr const char* kListFile = "/tmp/filelist.txt";
constexpr const char* kLogArchive = "/tmp/log/syslog.tar";
// std::string: a ready command, never taken for the printf-style Shell's format.
const std::string kLogCommand =
    "dmesg > /tmp/log/serial.log && tar -cvf /tmp/log/syslog.tar /tmp/log/* /data/tombstones/*";
const std::string kLogRemove = "rm /tmp/log/syslog.tar";

std::string fn(const char* operation) { return std::string("NS_USBCOM::Rc8IfLinux::") + operation; }

// The 256-byte path field; empty when the path does not fit (a cut path names another file).
std::vector<std::uint8_t> pathField(const std::string& path) {
  // The size test is strict so that a zero byte follows the text: 255 characters pass, 256 do not.
  // An embedded NUL is refused because it would end the path early, just as a cut would.
  if (path.empty() || path.size() >= static_cast<std::size_t>(kPathField) || path.find('\0') != std::string::npos) {
    return {};
  }
  std::vector<std::uint8_t> field(kPathField, 0);
  std::memcpy(field.data(), path.data(), path.size());
  return field;
}

// Holds the exchange lock of a copy for its whole run; Finish sets the outcome.
class CopyLock {
 public:
  // Callers must test held() first: a missing channel and a lock not gained both leave it false,
  // and then neither Finish nor the destructor unlocks or sets a status.
  CopyLock(HidChannelRc8* channel, const std::string& function, int lockMs) : channel_(channel) {
    if (channel_ == nullptr) {
      USBCOM_TRACE(4, function.c_str(), "channel rc8 sp is null");
      return;
    }
    held_ = channel_->MSG_Lock(lockMs);
  }
  // Covers a return that skips Finish: the copy counts as failed. After an explicit Finish held_
  // is false and this does nothing.
  ~CopyLock() { Finish(false); }
  bool held() const { return held_; }
  bool Finish(bool ok) {
    if (!held_) return ok;
    held_ = false;
    channel_->MSG_Unlock();
    // Comes after the copy's FileClose and clean-up command, so the status left at the end is that
    // of the whole copy, not of its last small exchange.
    channel_->SetStatus(ok ? kStatusOk : kStatusFailed);
    osSleepMs(1);
    return ok;
  }

 private:
  HidChannelRc8* channel_;
  bool held_ = false;
};

// The names of an "ls -l" listing: a name starts at column 56 of its line; the total line and
// lines without a name are skipped, as are names longer than 127 characters.
std::vector<std::string> parseListing(const std::string& text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    // Entry lines of ls begin with a type character such as '-', 'd' or 'l', so a leading 't'
    // marks the total line. A line of exactly 56 characters has nothing at index 56.
    if (line.empty() || line[0] == 't' || line.size() <= kListColumn) continue;
    // Passes over padding before the name: a 60-character line with a non-blank at index 56 yields
    // its last four characters, with one blank there its last three.
    const std::size_t first = line.find_first_not_of(' ', kListColumn);
    if (first == std::string::npos) continue;
    std::string name = line.substr(first);
    if (name.size() > kListNameMax) continue;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

bool Rc8IfLinux::FileExist(const std::string& path) {
  const std::vector<std::uint8_t> field = pathField(path);
  return !field.empty() && Op(25, {}, field);
}

// Returns the device's handle, or -1 when the path does not fit or the exchange fails; size is
// written on success alone. The copies take a size of 0 as not reported, not as an empty file.
int Rc8IfLinux::FileOpen(const std::string& path, std::uint32_t& size, std::uint32_t flags, std::uint32_t mode) {
  const std::vector<std::uint8_t> field = pathField(path);
  if (field.empty()) return -1;
  OpCall call = MakeCall({flags, mode}, field, {}, -1);
  if (!Exchange(26, call)) return -1;
  size = call.replyExtra;
  return static_cast<std::int32_t>(call.replyValue);
}

int Rc8IfLinux::FileClose(int handle) {
  OpCall call = MakeCall({static_cast<std::uint32_t>(handle)}, {}, {}, -1);
  return Exchange(27, call) ? static_cast<std::int32_t>(call.replyValue) : -1;
}

// The copies call this with 0, 0 right after FileOpen. Reads and writes send no position of their
// own, so they go on from wherever the device stands.
int Rc8IfLinux::FileSeek(int handle, std::int32_t offset, std::int32_t origin) {
  std::uint8_t payload[8];
  // Lays both values out least significant byte first: offset 0x1234 becomes 34 12 00 00 and -1
  // becomes FF FF FF FF, with origin in bytes 4 to 7.
  for (int i = 0; i < 4; ++i) {
    payload[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(offset) >> (8 * i));
    payload[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(origin) >> (8 * i));
  }
  OpCall call = MakeCall({static_cast<std::uint32_t>(handle)}, payload, {}, -1);
  return Exchange(28, call) ? static_cast<std::int32_t>(call.replyValue) : -1;
}

// Reads until the buffer is full or the file ends, so a count below buffer.size() marks the end of
// the file, while -1 is a failure. The piecewise copies stop on that difference.
int Rc8IfLinux::FileRead(int handle, Bytes buffer) {
  if (buffer.empty()) return 0;
  const std::string f = fn("FileRead");
  if (!Lock(f.c_str(), timeouts_.lockMs)) return -1;
  const PiecesRead read = ReadPieces(handle, buffer);
  Unlock(read.answered && read.bytes == buffer.size(), false);
  // A piece without reply is no end of the file: the bytes before it would pass for all of it.
  return read.answered ? static_cast<int>(read.bytes) : -1;
}

// Takes no lock itself: FileRead holds one around it and FilePullData its CopyLock. It stops when
// the buffer is full, a piece brings nothing or a reply is missing; bytes read before that stay
// counted. With a 5000-byte buffer and a 3000-byte file the requests are 2048, 2048 and 2000 bytes
// and bring 2048, 952 and 0, so bytes ends at 3000 with answered untouched.
Rc8IfLinux::PiecesRead Rc8IfLinux::ReadPieces(int handle, Bytes buffer) {
  const Route route = DebugRoute(516);
  PiecesRead read;
  while (read.bytes < buffer.size()) {
    const int piece = static_cast<int>(std::min<std::size_t>(kFilePiece, buffer.size() - read.bytes));
    // The request has no payload, so a send that worked returns 0; FileWrite, which sends data,
    // expects the piece's length instead.
    if (MsgSend(route.uid, route.msg, 0, static_cast<std::uint32_t>(handle), static_cast<std::uint32_t>(piece), nullptr,
                0) != 0) {
      read.answered = false;
      break;
    }
    // A count left at 0 reads as the end of the file. The cap below is applied while the value is
    // unsigned, so 0xFFFFFFFF becomes 2048 instead of turning into a negative number.
    std::uint32_t count = 0;
    const int received =
        MsgRecv(route.uid, route.msg, nullptr, nullptr, &count, buffer.data() + read.bytes, piece, 2000);
    if (received < 0) {
      read.answered = false;
      break;
    }
    // The device's count is held to what it sent and what was asked.
    const int taken = std::min({static_cast<int>(std::min<std::uint32_t>(count, kFilePiece)), received, piece});
    if (taken < 1) break;  // the device says the file ends here
    read.bytes += static_cast<std::size_t>(taken);
  }
  return read;
}

// Returns how many bytes the device took. 0 covers empty data, a lock not gained and a failed
// first piece, so the copies compare the result with the length they passed.
int Rc8IfLinux::FileWrite(int handle, ConstBytes data) {
  if (data.empty()) return 0;
  const std::string f = fn("FileWrite");
  if (!Lock(f.c_str(), timeouts_.lockMs)) return 0;
  const Route route = DebugRoute(517);
  std::size_t total = 0;
  while (total < data.size()) {
    const int piece = static_cast<int>(std::min<std::size_t>(kFilePiece, data.size() - total));
    std::uint16_t session = 0;
    if (MsgSend(route.uid, route.msg, 0, static_cast<std::uint32_t>(handle), static_cast<std::uint32_t>(piece),
                data.data() + total, piece, &session) != piece) {
      break;
    }
    // Starts as -1 so that a reply which leaves the count unset fails the test below instead of
    // passing for progress.
    std::uint32_t count = static_cast<std::uint32_t>(-1);
    if (MsgRecv(route.uid, route.msg, nullptr, nullptr, &count, nullptr, 0, 2000, &session) < 0) break;
    const auto written = static_cast<std::int32_t>(count);
    if (written < 1) break;
    // A piece taken in part is no error: the next round starts behind it. With 3000 bytes in all
    // and 1000 written of the first 2048, the next piece is the 2000 bytes from offset 1000.
    total += static_cast<std::size_t>(std::min(written, piece));  // never past the piece sent
  }
  Unlock(total == data.size(), false);
  return static_cast<int>(total);
}

// The listing is written to a file on the device and read back through the file calls. Names are
// appended to what the vector already holds.
bool Rc8IfLinux::FileGetList(std::vector<std::string>& names, const std::string& directory) {
  const std::string f = fn("FileGetList");
  // The lock spans command, read and removal because each listing uses the same device file, which
  // a second one in between would replace.
  CopyLock lock(channel_.get(), f, timeouts_.lockMs);
  if (!lock.held()) return false;
  if (!Shell(2000, "ls -l -- " + shellQuote(directory) + " > " + kListFile)) {
    USBCOM_TRACE(3, f.c_str(), "get file list failed!");
    return lock.Finish(false);
  }
  bool ok = false;
  std::uint32_t size = 0;
  const int handle = FileOpen(kListFile, size, kReadFlags, kReadMode);
  if (handle != -1) {
    // The limit is strict, so the buffer is larger than the file: a listing of 10239 bytes is
    // read, one of 10240 gives false instead of a partial list.
    if (size < kListMax) {
      FileSeek(handle, 0, 0);
      USBCOM_TRACE(6, f.c_str(), "open filelist.txt success, file_size:%d!", static_cast<int>(size));
      std::string text(kListMax, '\0');
      const int n = FileRead(handle, Bytes(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
      // Cuts off the unread zero bytes. A failed read returns -1, which as an unsigned size would
      // be huge; raised to 0 it adds no names.
      text.resize(static_cast<std::size_t>(std::max(n, 0)));
      std::vector<std::string> listed = parseListing(text);
      names.insert(names.end(), listed.begin(), listed.end());
      ok = n >= 0;
    }
    FileClose(handle);  // also a listing too large to read is closed
  }
  Shell(2000, std::string("rm ") + kListFile);
  return lock.Finish(ok);
}

bool Rc8IfLinux::PullFile(const std::string& hostPath, const std::string& devicePath, const char* operation) {
  const std::string f = fn(operation);
  if (hostPath.empty() || devicePath.empty()) return false;
  CopyLock lock(channel_.get(), f, timeouts_.lockMs);
  if (!lock.held()) return false;
  // Made before the device is asked, so a host path that cannot take the file fails first.
  OSFileReplacement host;
  if (!host.Open(hostPath)) {
    USBCOM_TRACE(3, f.c_str(), "host file:%s open faild!\n", hostPath.c_str());
    USBCOM_TRACE(3, f.c_str(), "%s", host.Error().c_str());
    return lock.Finish(false);
  }
  return lock.Finish(PullInto(host, hostPath, devicePath, f));
}

// Needs the copy lock held and host already open; ExportLog uses it as well as PullFile. A true
// result means host is already committed, so the caller must not commit it again.
bool Rc8IfLinux::PullInto(OSFileReplacement& host, const std::string& hostPath, const std::string& devicePath,
                          const std::string& f) {
  std::uint32_t size = 0;
  const int handle = FileOpen(devicePath, size, kReadFlags, kReadMode);
  if (handle == -1) return false;
  FileSeek(handle, 0, 0);
  USBCOM_TRACE(6, f.c_str(), "open device file:%s success, file_size:%d!", devicePath.c_str(), static_cast<int>(size));
  bool ok = false;     // the device file came whole
  bool stored = true;  // and the host file's copy took it
  if (size > maxPullBytes_) {
    USBCOM_TRACE(3, f.c_str(), "device file:%s of %u bytes above %u", devicePath.c_str(), size, maxPullBytes_);
  } else if (size == 0) {
    // Size not reported: pieces until a short one, never past the pull cap.
    std::vector<std::uint8_t> piece(kCopyPiece);
    std::uint64_t total = 0;
    ok = true;
    for (;;) {
      // One full read covers two device pieces and comes back short at the end of the file. A file
      // of 8192 bytes needs a third read, which returns 0.
      const int n = FileRead(handle, piece);
      if (n < 0) {  // a failed read, not the end of the file
        ok = false;
        break;
      }
      if (n > 0) stored = host.Write(piece.data(), static_cast<std::size_t>(n)) == static_cast<std::size_t>(n);
      total += static_cast<std::uint64_t>(n);
      if (n < kCopyPiece || !stored) break;
      if (total > maxPullBytes_) {
        USBCOM_TRACE(3, f.c_str(), "device file:%s above %u bytes", devicePath.c_str(), maxPullBytes_);
        ok = false;
        break;
      }
    }
  } else {
    std::vector<std::uint8_t> data;
    // A size within the cap can still be more than the host can give. The vector is then empty,
    // which differs from the non-zero size, so ok stays false.
    try {
      data.resize(size);
    } catch (const std::bad_alloc&) {
      data.clear();
    }
    if (data.size() == size) {
      const int n = FileRead(handle, data);
      if (n != static_cast<int>(size)) {
        USBCOM_TRACE(3, f.c_str(), "SYS_Read FAILED!");
      } else {
        ok = true;
        stored = host.Write(data.data(), data.size()) == data.size();
      }
    }
  }
  // Commit is reached just for content that came whole and was stored whole; any other outcome
  // leaves the existing host file in place.
  if (ok && !(stored && host.Commit())) {
    USBCOM_TRACE(3, f.c_str(), "host_file(%s) open failed!", hostPath.c_str());
    USBCOM_TRACE(3, f.c_str(), "%s", host.Error().c_str());
    ok = false;
  }
  FileClose(handle);
  return ok;
}

bool Rc8IfLinux::FilePull(const std::string& hostPath, const std::string& devicePath) {
  return PullFile(hostPath, devicePath, "FilePull");
}

bool Rc8IfLinux::FilePull(const std::u16string& hostPath, const std::string& devicePath) {
  return PullFile(wideToUtf8(hostPath), devicePath, "FilePull");
}

// Fills the caller's memory instead of a host file. length is set once reading was tried, even
// when the result is false, so the part that arrived can be told; it keeps its old value when the
// open fails or the reported size exceeds the buffer.
bool Rc8IfLinux::FilePullData(Bytes buffer, int& length, const std::string& devicePath) {
  const std::string f = fn("FilePullData");
  if (buffer.empty() || devicePath.empty()) return false;
  CopyLock lock(channel_.get(), f, timeouts_.lockMs);
  if (!lock.held()) return false;
  std::uint32_t size = 0;
  const int handle = FileOpen(devicePath, size, kReadFlags, kReadMode);
  if (handle == -1) return lock.Finish(false);
  FileSeek(handle, 0, 0);
  USBCOM_TRACE(6, f.c_str(), "open device file:%s success, file_size:%d!", devicePath.c_str(), static_cast<int>(size));
  // The length is what came, also from a piece or file the device fell silent in.
  bool ok = false;
  if (size == 0) {
    std::vector<std::uint8_t> piece(kCopyPiece);
    std::size_t total = 0;
    for (;;) {
      const PiecesRead read = ReadPieces(handle, piece);
      // Tested before the copy, so nothing lands beyond the buffer. With 8192 bytes of room a file
      // of 8191 comes as 4096 and 4095 and fits; one of 8192 stops with length 4096.
      if (total + read.bytes >= buffer.size()) break;  // would reach the capacity
      std::memcpy(buffer.data() + total, piece.data(), read.bytes);
      total += read.bytes;
      if (!read.answered || read.bytes == 0) break;
      if (read.bytes < static_cast<std::size_t>(kCopyPiece)) {
        ok = true;
        break;
      }
    }
    length = static_cast<int>(total);
  } else if (buffer.size() >= size) {
    // A reported size may fill the buffer to the last byte. first(size) stops the read there even
    // if the file has grown since the open.
    const PiecesRead read = ReadPieces(handle, buffer.first(size));
    length = static_cast<int>(read.bytes);
    ok = read.bytes == size;
    if (!ok) USBCOM_TRACE(3, f.c_str(), "SYS_Read FAILED!");
  }
  FileClose(handle);
  return lock.Finish(ok);
}

bool Rc8IfLinux::PushFile(const std::string& hostPath, const std::string& devicePath, const char* operation) {
  const std::string f = fn(operation);
  if (hostPath.empty() || devicePath.empty()) return false;
  CopyLock lock(channel_.get(), f, timeouts_.lockMs);
  if (!lock.held()) return false;
  OSFile host;
  if (!host.Open(hostPath, "rb")) {
    USBCOM_TRACE(3, f.c_str(), "host file:%s open faild!\n", hostPath.c_str());
    return lock.Finish(false);
  }
  std::uint32_t size = 0;
  const int handle = FileOpen(devicePath, size, kWriteFlags, kWriteMode);
  if (handle == -1) {
    USBCOM_TRACE(3, f.c_str(), "open device file:%s failed!", devicePath.c_str());
    return lock.Finish(false);
  }
  FileSeek(handle, 0, 0);
  USBCOM_TRACE(6, f.c_str(), "open device file:%s success, file_size:%d!", devicePath.c_str(), static_cast<int>(size));
  std::vector<std::uint8_t> piece(kCopyPiece);
  bool ok = true;
  for (;;) {
    const std::size_t n = host.Read(piece.data(), piece.size());
    if (n == 0) break;
    if (FileWrite(handle, ConstBytes(piece.data(), n)) != static_cast<int>(n)) {
      USBCOM_TRACE(3, f.c_str(), "SYS_Write device:%s failed!\n", devicePath.c_str());
      ok = false;
      break;
    }
    // A short host read is the last one; a file whose length is a multiple of 4096 ends at the n
    // == 0 test instead. An empty host file succeeds with nothing written.
    if (n < piece.size()) break;
  }
  host.Close();
  FileClose(handle);
  return lock.Finish(ok);
}

bool Rc8IfLinux::FilePush(const std::string& hostPath, const std::string& devicePath) {
  return PushFile(hostPath, devicePath, "FilePush");
}

bool Rc8IfLinux::FilePush(const std::u16string& hostPath, const std::string& devicePath) {
  return PushFile(wideToUtf8(hostPath), devicePath, "FilePush");
}

bool Rc8IfLinux::FilePushData(ConstBytes data, const std::string& devicePath) {
  const std::string f = fn("FilePushData");
  if (data.empty() || devicePath.empty()) return false;
  CopyLock lock(channel_.get(), f, timeouts_.lockMs);
  if (!lock.held()) return false;
  std::uint32_t size = 0;
  const int handle = FileOpen(devicePath, size, kWriteFlags, kWriteMode);
  if (handle == -1) {
    USBCOM_TRACE(3, f.c_str(), "open device file:%s failed!", devicePath.c_str());
    return lock.Finish(false);
  }
  FileSeek(handle, 0, 0);
  USBCOM_TRACE(6, f.c_str(), "open device file:%s success, file_size:%d!", devicePath.c_str(), static_cast<int>(size));
  const bool ok = FileWrite(handle, data) == static_cast<int>(data.size());
  if (!ok) USBCOM_TRACE(3, f.c_str(), "SYS_Write device:%s failed!\n", devicePath.c_str());
  FileClose(handle);
  return lock.Finish(ok);
}

// Returns the device's value, and 1 when the exchange fails, so a 1 alone does not tell the two
// apart.
int Rc8IfLinux::FileCheck(std::uint32_t value, const Record<200>& data, int timeoutMs) {
  OpCall call = MakeCall({value}, data, {}, timeoutMs);
  return Exchange(46, call) ? static_cast<std::int32_t>(call.replyValue) : 1;
}

// Has the device pack its logs into one archive, reads that into a host replacement and removes it
// from the device. timeoutMs bounds the packing command; the removal has its own 2000 ms.
bool Rc8IfLinux::ExportLog(const std::string& hostPath, int timeoutMs) {
  const std::string f = fn("LogExport");
  if (hostPath.empty()) return false;
  CopyLock lock(channel_.get(), f, timeouts_.lockMs);
  if (!lock.held()) return false;
  // The user's file is replaced only by a complete archive. Its copy is made before the device is
  // asked, so no archive is made for a host path that cannot take it.
  OSFileReplacement host;
  if (!host.Open(hostPath)) {
    USBCOM_TRACE(3, f.c_str(), "save file:%s open faild!\n", hostPath.c_str());
    USBCOM_TRACE(3, f.c_str(), "%s", host.Error().c_str());
    return lock.Finish(false);
  }
  if (!Shell(timeoutMs, kLogCommand)) {
    USBCOM_TRACE(3, f.c_str(), "COM_GetLog_HID TAR FAILED!");
    return lock.Finish(false);
  }
  std::uint32_t size = 0;
  const int handle = FileOpen(kLogArchive, size, kReadFlags, kReadMode);
  if (handle == -1) {
    // Pulled instead, into the same copy.
    const bool pulled = PullInto(host, hostPath, kLogArchive, fn("FilePull"));
    // PullInto commits the host file itself on success, so this branch ends without the Commit
    // further down.
    if (!pulled) USBCOM_TRACE(3, f.c_str(), "SYS_Open /tmp/log/syslog.tar FAILED!");
    Shell(2000, kLogRemove);
    return lock.Finish(pulled);
  }
  FileSeek(handle, 0, 0);
  USBCOM_TRACE(6, f.c_str(), "open /tmp/log/syslog.tar success, file_size:%d!", static_cast<int>(size));
  bool ok = true;      // the archive came whole
  bool stored = true;  // and the host file took it
  if (size == 0) {
    std::vector<std::uint8_t> piece(kLogPiece);
    std::uint64_t total = 0;
    for (;;) {
      const int n = FileRead(handle, piece);
      if (n < 0) {  // a failed read, not the end of the archive
        ok = false;
        break;
      }
      if (n > 0) {
        stored = host.Write(piece.data(), static_cast<std::size_t>(n)) == static_cast<std::size_t>(n);
        total += static_cast<std::uint64_t>(n);
      }
      if (n < kLogPiece || !stored) break;
      if (total > maxPullBytes_) {
        ok = false;
        break;
      }
    }
  } else {
    std::vector<std::uint8_t> data;
    // A size above the cap skips the allocation and leaves data empty, which the comparison below
    // turns into a failure, since size is not 0 here.
    if (size <= maxPullBytes_) {
      try {
        data.resize(size);
      } catch (const std::bad_alloc&) {
        data.clear();
      }
    }
    ok = data.size() == size;
    if (ok && FileRead(handle, data) != static_cast<int>(size)) {
      USBCOM_TRACE(3, f.c_str(), "SYS_Read FAILED!");
      ok = false;
    }
    if (ok) stored = host.Write(data.data(), data.size()) == data.size();
  }
  if (ok && !(stored && host.Commit())) {
    USBCOM_TRACE(3, f.c_str(), "file(%s) open failed!", hostPath.c_str());
    USBCOM_TRACE(3, f.c_str(), "%s", host.Error().c_str());
    ok = false;
  }
  FileClose(handle);
  Shell(2000, kLogRemove);
  return lock.Finish(ok);
}

bool Rc8IfLinux::LogExport(const std::string& hostPath, int timeoutMs) { return ExportLog(hostPath, timeoutMs); }

bool Rc8IfLinux::LogExport(const std::u16string& hostPath, int timeoutMs) {
  return ExportLog(wideToUtf8(hostPath), timeoutMs);
}

// Pushes the file to /tmp on the device under its own name, then names that path to the device in
// the exchange given by slot. code changes just when a reply came but the exchange failed;
// otherwise it keeps the caller's value.
bool Rc8IfLinux::InstallCertificate(const std::string& hostFile, std::uint32_t n, std::int32_t& code, int slot) {
  const std::string f = fn("CertInstall");
  // A directory part is required: /home/ca.pem gives ca.pem and then /tmp/ca.pem, while a bare
  // ca.pem or a path ending in a slash is refused.
  const std::size_t slash = hostFile.find_last_of('/');
  const std::string name = slash == std::string::npos ? std::string() : hostFile.substr(slash + 1);
  if (slash == std::string::npos || name.empty() || name == "." || name == "..") {
    USBCOM_TRACE(3, f.c_str(), "can't get file_name");
    return false;
  }
  const std::string devicePath = "/tmp/" + name;
  if (!PushFile(hostFile, devicePath, "CertInstall")) {
    if (slot == 336) {
      USBCOM_TRACE(3, f.c_str(), "SYS_File_Push pHostFile:%s dev_file:%s failed\n", hostFile.c_str(),
                   devicePath.c_str());
    } else {
      USBCOM_TRACE(3, f.c_str(), "CertInstall pHostFile:%s dev_file:%s failed\n", hostFile.c_str(), devicePath.c_str());
    }
    return false;
  }
  OpCall call = MakeCall(
      {n}, ConstBytes(reinterpret_cast<const std::uint8_t*>(devicePath.c_str()), devicePath.size() + 1), {}, -1);
  if (Exchange(slot, call)) return true;
  // A negative length means that no reply came, so replyValue would hold no verdict of the device.
  if (call.replyLength >= 0) {
    code = static_cast<std::int32_t>(call.replyValue);
    USBCOM_TRACE(4, f.c_str(), "dev ca install err code:%d\n", code);
  }
  return false;
}

bool Rc8IfLinux::CertInstall(const std::string& hostFile, std::uint32_t n, std::int32_t& code) {
  return InstallCertificate(hostFile, n, code, 335);
}

bool Rc8IfLinux::CertInstall(const std::u16string& hostFile, std::uint32_t n, std::int32_t& code) {
  std::string path = wideToUtf8(hostFile);
  return InstallCertificate(path, n, code, 336);
}

}  // namespace NS_USBCOM
