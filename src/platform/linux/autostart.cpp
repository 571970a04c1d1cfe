/*
 * Creates or updates a desktop entry in the autostart folder. setEntry checks its input, builds
 * the complete file text and compares it with what is on disk, so an unchanged entry causes no
 * write. Otherwise the text goes to a temporary file that is renamed over the old entry. Failures
 * come back as false with the reason in errno.
 */
#include "platform/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/folders.h"

namespace platform::autostart {
namespace {

// One argument in the Exec key: inside double quotes '"', '`', '$' and '\' take a backslash; the
// key's own string escaping then doubles every backslash, and '%' is doubled for field codes.
std::string quoteArgument(const std::string& arg) {
  // Special characters are escaped for both layers at once: a$b is written as a\\$b, the key's
  // unescaping leaves a\$b, and unquoting gives back a$b. A single backslash therefore needs four.
  std::string quoted = "\"";
  for (const char c : arg) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

bool hasLineBreak(const std::string& text) {
  // The explicit length 3 keeps the NUL in the search set; a string built from the bare literal
  // would end before it.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st {};
  // An existing folder counts as success, also through a symbolic link, because stat follows it.
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string readSmallFile(const std::string& path) {
  // With O_NOFOLLOW a link at the entry's path reads as empty, which never equals an entry's text,
  // so setEntry goes on to replace the link itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  // An entry is a few hundred bytes; anything much larger is not ours and gets rewritten.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536) text.append(buffer, n);
  ::close(fd);
  return text;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string entryPath(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
    return {};
  }
  const std::string config = folders::roamingDataDir();
  if (config.empty()) return {};
  return config + "/autostart/" + name + ".desktop";
}

std::string entryText(const std::string& name, const std::string& exe, const std::vector<std::string>& args) {
  std::string exec = quoteArgument(exe);
  for (const std::string& arg : args) {
    exec += ' ';
    exec += quoteArgument(arg);
  }
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
         "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
}

bool setEntry(const std::string& name, const std::string& exe, const std::vector<std::string>& args) {
  bool unsafe = hasLineBreak(exe) || hasLineBreak(name);
  for (const std::string& arg : args) unsafe = unsafe || hasLineBreak(arg);
  const std::string path = entryPath(name);
  if (unsafe || path.empty() || exe.empty()) {
    errno = EINVAL;
    return false;
  }
  const std::string text = entryText(name, exe, args);
  if (readSmallFile(path) == text) return true;

  const std::string config = folders::roamingDataDir();
  if (!makeFolder(config) || !makeFolder(config + "/autostart")) return false;
  // The temporary file sits in the entry's own folder, so rename stays on one file system and
  // replaces the entry in one step.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  // close and unlink can change errno, so the value of an earlier failure is kept for the caller.
  const int writeError = errno;
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = written ? errno : writeError;
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace platform::autostart
