#include "platform/crash.h"

#include <cxxabi.h>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>
#include <string>
#include <typeinfo>
#include <utility>

#include "platform/posix_handles.h"

namespace platform::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// The folder and the id are kept in fixed buffers: the signal handler cannot allocate.
constexpr std::size_t kFolderMax = 4000;
constexpr std::size_t kIdMax = 32;
constexpr const char* kIdPrefix = "crash-";
constexpr const char* kReportSuffix = ".dmp";

// Room for the handler's own frames, backtrace() and whatever a sanitizer adds around them.
constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr int kMaxFrames = 64;

// A latecomer thread that crashes while another one writes the report waits at most this long
// (in 10 ms steps) before the default action takes the process down anyway.
constexpr int kLatecomerWaitSteps = 1000;

enum Phase : int { kIdle, kWriting, kDone };

// Everything the signal handler reads. Written only by Handler::create and the destructor under
// gLifecycle, while the handlers that read it are not installed.
struct State {
  int folderFd = -1;  // the report's folder, opened in advance
  int spareFd = -1;   // held for the report: a crash with every descriptor in use still gets one
  int fd = -1;        // the report, once a crash made it
  char folder[kFolderMax + 1] = {};
  char id[kIdMax + 1] = {};
  ReportCallback callback = nullptr;
  void* context = nullptr;
  struct sigaction previous[kSignalCount] = {};
  stack_t previousStack = {};
  void* stack = nullptr;
  std::terminate_handler previousTerminate = nullptr;
};

std::mutex gLifecycle;
State gState;
const Handler* gOwner = nullptr;
std::atomic<int> gPhase{kIdle};
std::atomic<std::int64_t> gUtcOffset{0};

// The uncaught exception's description, set by the terminate handler just before it aborts.
char gExceptionText[1024];
std::atomic<bool> gExceptionSet{false};

const char* signalName(int signo) {
  switch (signo) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "?";
  }
}

// Buffered text output to a descriptor with nothing but write(2).
class ReportWriter {
 public:
  explicit ReportWriter(int fd) : fd_(fd) {}
  ~ReportWriter() { flush(); }
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  ReportWriter& text(const char* s) {
    for (; *s != '\0'; ++s) put(*s);
    return *this;
  }
  ReportWriter& number(long long value) {
    char digits[kDecimalDigitsMax];
    const std::size_t count = formatDecimal(value, 1, digits);
    for (std::size_t i = 0; i < count; ++i) put(digits[i]);
    return *this;
  }
  ReportWriter& hex(std::uintptr_t value) {
    text("0x");
    for (int shift = static_cast<int>(sizeof(value) * 8) - 4; shift >= 0; shift -= 4) {
      put("0123456789abcdef"[(value >> shift) & 0xf]);
    }
    return *this;
  }
  void flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a full disk loses the rest; nothing better can be done here
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

 private:
  void put(char c) {
    if (used_ == sizeof(buffer_)) flush();
    buffer_[used_++] = c;
  }

  int fd_;
  char buffer_[512];
  std::size_t used_ = 0;
};

// Makes the report file, in the signal handler: nothing exists before a crash, so a process that
// ends without one leaves no file, however it ends. Another file of the id's name (left by a
// process of the same id long ago) moves the id's last character on.
bool openReport() {
  const std::size_t idLength = std::strlen(gState.id);
  char name[kIdMax + 8];
  for (int variant = 0; variant < 26; ++variant) {
    std::memcpy(name, gState.id, idLength);
    std::memcpy(name + idLength, kReportSuffix, std::strlen(kReportSuffix) + 1);
    gState.fd = ::openat(gState.folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (gState.fd < 0 && (errno == EMFILE || errno == ENFILE) && gState.spareFd >= 0) {
      ::close(gState.spareFd);
      gState.spareFd = -1;
      continue;  // the same name again, now with a descriptor free
    }
    if (gState.fd >= 0 || errno != EEXIST || idLength == 0) break;
    gState.id[idLength - 1] = static_cast<char>('a' + variant);
  }
  return gState.fd >= 0;
}

void writeReport(int signo, const siginfo_t* info) {
  ReportWriter out(gState.fd);
  out.text("crash report\nsignal: ").number(signo).text(" ").text(signalName(signo)).text("\n");
  out.text("code: ").number(info->si_code).text("\n");
  if (signo != SIGABRT) out.text("address: ").hex(reinterpret_cast<std::uintptr_t>(info->si_addr)).text("\n");
  out.text("pid: ").number(::getpid()).text("\n");
  if (gExceptionSet.load()) out.text("exception: ").text(gExceptionText).text("\n");
  out.text("backtrace:\n");
  out.flush();
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  ::backtrace_symbols_fd(frames, count, gState.fd);
}

void setDefault(int signo) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signo, &action, nullptr);
}

void restoreDispositions() {
  for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &gState.previous[i], nullptr);
}

void sleepBriefly() {
  timespec step{0, 10 * 1000 * 1000};
  ::nanosleep(&step, nullptr);
}

void onCrashSignal(int signo, siginfo_t* info, void*) {
  int expected = kIdle;
  if (!gPhase.compare_exchange_strong(expected, kWriting)) {
    // Another thread is reporting its crash; this one ends with it.
    for (int i = 0; i < kLatecomerWaitSteps && gPhase.load() == kWriting; ++i) sleepBriefly();
    if (gPhase.load() == kWriting) setDefault(signo);
    ::raise(signo);
    return;
  }
  if (openReport()) {
    writeReport(signo, info);
    ::close(gState.fd);
    gState.fd = -1;
  }
  if (gState.callback != nullptr && gState.callback(gState.folder, gState.id, gState.context)) ::_exit(1);
  restoreDispositions();
  gPhase.store(kDone);
  // The signal stays blocked until this handler returns; then it hits the restored disposition.
  // A fault raised by the hardware arrives as a sent signal there, so a chained handler sees no
  // fault address.
  ::raise(signo);
}

// Copies `length` bytes of `text`, cut to fit, and a terminating NUL into `out`.
void copyBounded(char* out, std::size_t size, const char* text, std::size_t length) {
  const std::size_t n = std::min(size - 1, length);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

std::string describeCurrentException() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  std::string text = "uncaught exception";
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    text += " of type ";
    text += status == 0 && readable != nullptr ? readable : type->name();
    std::free(readable);
  }
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    text += ": ";
    text += e.what();
  } catch (...) {
  }
  return text;
}

[[noreturn]] void onTerminate() {
  try {
    const std::string text = describeCurrentException();
    copyBounded(gExceptionText, sizeof(gExceptionText), text.c_str(), text.size());
  } catch (...) {
    const char* text = "uncaught exception (no memory to describe it)";
    copyBounded(gExceptionText, sizeof(gExceptionText), text, std::strlen(text));
  }
  gExceptionSet.store(true);
  std::abort();
}

// Takes the handlers out and leaves gState empty. Under gLifecycle.
void deactivate() {
  restoreDispositions();
  std::set_terminate(gState.previousTerminate);
  if (gState.stack != nullptr) {
    stack_t current{};
    // The alternate stack belongs to the thread that made the handler; made and destroyed on
    // different threads, ours stays mapped rather than be pulled from under that thread.
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == gState.stack) {
      ::sigaltstack(&gState.previousStack, nullptr);
      ::munmap(gState.stack, kAltStackSize);
    }
  }
  if (gState.folderFd >= 0) ::close(gState.folderFd);
  if (gState.spareFd >= 0) ::close(gState.spareFd);
  gState = State{};
  gOwner = nullptr;
}

// Six characters of [a-z0-9]: with the process id, a name no earlier report is likely to have.
std::string randomSuffix() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kAlphabet[source() % (sizeof(kAlphabet) - 1)];
  return suffix;
}

std::int64_t currentUtcOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Removes the empty reports "crash-<pid>-*.dmp" in `folder` whose process has ended: one killed
// while making its report leaves the file without its text.
void removeUnusedReports(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  const std::string prefix = kIdPrefix;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 4 ||
        name.compare(name.size() - 4, 4, kReportSuffix) != 0) {
      continue;
    }
    const std::size_t dash = name.find('-', prefix.size());
    const std::string digits = name.substr(prefix.size(), dash == std::string::npos ? 0 : dash - prefix.size());
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    const pid_t owner = static_cast<pid_t>(std::stol(digits));
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // running, or not ours to judge
    struct stat info {};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size != 0) {
      continue;
    }
    ::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace

std::unique_ptr<Handler> Handler::create(const std::string& folder, ReportCallback callback, void* context) {
  try {
    if (folder.empty() || folder.size() > kFolderMax) {
      errno = folder.empty() ? ENOENT : ENAMETOOLONG;
      return nullptr;
    }
    std::string path = folder;
    if (path.back() != '/') path += '/';
    const std::size_t idStart = path.size();
    // The id names its process, so an empty report of a process killed while making it can be told
    // from one still in use and removed by the next handler.
    path += std::string(kIdPrefix) + std::to_string(::getpid()) + "-" + randomSuffix() + kReportSuffix;
    // Everything that allocates comes first: a failure leaves nothing open.
    std::unique_ptr<Handler> handler(new Handler(path));
    removeUnusedReports(folder);
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) return nullptr;
    // The report is made only at a crash: whether it can be is known now.
    if (::faccessat(folderFd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return nullptr;
    UniqueFd spareFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (spareFd.get() < 0) return nullptr;

    void* stack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return nullptr;

    // The first backtrace() loads the unwinder, which allocates: done here, not in the handler.
    void* frames[4];
    ::backtrace(frames, 4);
    gUtcOffset.store(currentUtcOffset());

    std::lock_guard<std::mutex> lock(gLifecycle);
    if (gOwner != nullptr) deactivate();
    gPhase.store(kIdle);
    gExceptionSet.store(false);
    copyBounded(gState.folder, sizeof(gState.folder), folder.c_str(), folder.size());
    copyBounded(gState.id, sizeof(gState.id), path.c_str() + idStart, path.size() - idStart - std::strlen(kReportSuffix));
    gState.callback = callback;
    gState.context = context;
    gState.stack = stack;

    stack_t ours{};
    ours.ss_sp = stack;
    ours.ss_size = kAltStackSize;
    if (::sigaltstack(&ours, &gState.previousStack) != 0) {
      ErrnoKeeper keep;
      ::munmap(stack, kAltStackSize);
      gState = State{};
      return nullptr;
    }
    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    // A crash inside the handler then kills the process instead of entering it again.
    for (int signo : kSignals) ::sigaddset(&action.sa_mask, signo);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      if (::sigaction(kSignals[i], &action, &gState.previous[i]) != 0) {
        ErrnoKeeper keep;
        for (std::size_t j = 0; j < i; ++j) ::sigaction(kSignals[j], &gState.previous[j], nullptr);
        ::sigaltstack(&gState.previousStack, nullptr);
        ::munmap(stack, kAltStackSize);
        gState = State{};
        return nullptr;
      }
    }
    gState.folderFd = folderFd.release();
    gState.spareFd = spareFd.release();
    gState.previousTerminate = std::set_terminate(onTerminate);
    gOwner = handler.get();
    return handler;
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
}

Handler::~Handler() {
  std::lock_guard<std::mutex> lock(gLifecycle);
  if (gOwner == this) deactivate();
}

std::size_t formatDecimal(long long value, int minDigits, char* out) {
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
  char reversed[kDecimalDigitsMax];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int width = minDigits > 20 ? 20 : minDigits;
  while (count < width) reversed[count++] = '0';
  std::size_t used = 0;
  if (value < 0) out[used++] = '-';
  while (count > 0) out[used++] = reversed[--count];
  return used;
}

LocalTime breakDown(std::int64_t utcSeconds, std::int64_t offsetSeconds) {
  const std::int64_t seconds = utcSeconds + offsetSeconds;
  // Floor division, so that times before 1970 break down too.
  std::int64_t days = seconds / 86400;
  std::int64_t secondOfDay = seconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  // Civil date from a day count, counted in 400-year eras that start on 1 March (so the leap day
  // is the last day of a year).
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t dayOfEra = shifted - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return LocalTime{static_cast<int>(year),
                   static_cast<int>(month),
                   static_cast<int>(day),
                   static_cast<int>(secondOfDay / 3600),
                   static_cast<int>(secondOfDay / 60 % 60),
                   static_cast<int>(secondOfDay % 60)};
}

LocalTime localTimeNow() { return breakDown(static_cast<std::int64_t>(::time(nullptr)), gUtcOffset.load()); }

}  // namespace platform::crash
