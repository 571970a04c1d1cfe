/*
 * Runs two python3 scripts from the test data folder for the report tests: one lists an archive
 * through a pipe, the other serves uploads as a child process. The lister's tab-separated lines
 * become ZipEntry values, from which the plain list of names is taken. An UploadServer learns its
 * port from the child's output and afterwards exchanges files with it in the record folder. The
 * child lives as long as the object, so the object must outlive the requests sent to its url().
 */
#include "report_fixtures.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "foundation/files.h"

namespace report_test {

namespace {

std::string dataFile(const std::string& name) { return std::string(ZRB_UI_TEST_DATA) + "/" + name; }

// Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds an
// escaped quote and opens a new string: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string pkiFile(const std::string& name) { return std::string(ZRB_TEST_PKI_DIR) + "/" + name + ".pem"; }

std::vector<ZipEntry> readZipEntries(const std::string& archive) {
  const std::string command =
      shellQuote(ZRB_PYTHON3) + " " + shellQuote(dataFile("zip_entries.py")) + " " + shellQuote(archive);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string output;
  char buffer[4096];
  // Reads to the end of the output before pclose, so the script is not cut off while it still has
  // lines to write.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  const int status = ::pclose(pipe);
  // A script that fails part way may have printed some lines already; they are dropped, so a
  // caller does not take a partial list for the whole archive.
  if (status != 0) {
    ADD_FAILURE() << "zipfile could not read " << archive;
    return {};
  }
  std::vector<ZipEntry> entries;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    ZipEntry entry;
    std::string flag, size, attributes, data;
    // The reads must keep the script's column order: name, flag, size, attributes, data, date. A
    // short line leaves the later strings empty, which gives size 0 and dataOk false.
    std::getline(fields, entry.name, '\t');
    std::getline(fields, flag, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, attributes, '\t');
    std::getline(fields, data, '\t');
    std::getline(fields, entry.date, '\t');
    entry.utf8Flag = flag == "1";
    entry.size = std::strtol(size.c_str(), nullptr, 10);
    // The attributes are written in hexadecimal, unlike the decimal size: "1f" is read as 31.
    entry.externalAttributes = std::strtoul(attributes.c_str(), nullptr, 16);
    entry.dataOk = data == "ok";
    entries.push_back(entry);
  }
  return entries;
}

std::vector<std::string> zipEntryNames(const std::string& archive) {
  std::vector<std::string> names;
  for (const ZipEntry& entry : readZipEntries(archive)) names.push_back(entry.name);
  return names;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  // readdir promises no order, so the names are sorted to let tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

UploadServer::UploadServer(const std::string& leaf, const std::string& mode, const std::string& recordFolder)
    : record_(recordFolder), plain_(leaf.empty()) {
  pathFileMkdir(record_);
  std::vector<std::string> arguments = {ZRB_PYTHON3, dataFile("upload_server.py"), "--mode", mode, "--record", record_};
  if (plain_) {
    arguments.push_back("--plain");
  } else {
    arguments.insert(arguments.end(), {"--cert", pkiFile(leaf), "--key", std::string(ZRB_TEST_PKI_DIR) + "/" + leaf + ".key"});
  }
  int pipeFds[2];
  // Both ends close by themselves at exec. The copy that dup2 puts on standard output does not
  // inherit the flag, so it is the child's one remaining end, and the parent sees end of file when
  // the child exits.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    // The pointers refer to the strings in `arguments`, which must stay unchanged until execv; the
    // list ends with the null pointer execv requires.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(ZRB_PYTHON3, argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polling in steps of 100 ms keeps the deadline in force while the child is silent. End of file,
  // as when exec failed and the child left with 127, ends the wait early.
  while (output.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{pipeFds[0], POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  // "port 40123" sets port_ to 40123. On other output the child is killed and reaped here, because
  // the destructor does not run for an object whose constructor throws.
  if (std::sscanf(output.c_str(), "port %d", &port_) != 1) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("upload server did not start: " + output);
  }
}

UploadServer::~UploadServer() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string UploadServer::url() const {
  return std::string(plain_ ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_) + "/upload";
}

// Text without a leading number counts as 0 connections.
int UploadServer::connections() const { return std::atoi(readString(record_ + "/connections").c_str()); }

std::string UploadServer::request() const { return readString(record_ + "/request.txt"); }

// The file is empty: its presence is the signal.
void UploadServer::release() const { writeFile(record_ + "/release", "", 0); }

}  // namespace report_test
