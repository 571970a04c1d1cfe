/*
 * Turns control requests into the state the simulated host answers from, and runs the servers that
 * answer. The commands fill the maps of files, boot infos and downloads; bootInfo and
 * grantDownload read them for the call handlers, and each successful grant adds a server that
 * shares the stored bytes. Control handlers and server threads meet at mutex_, which is not
 * recursive, so a method that locks it must not be called with it held.
 */
#include "host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "content.h"
#include "stream_server.h"

namespace hsim {
namespace {

Json::Value failure(const std::string& why) {
  Json::Value reply;
  reply["error"] = why;
  return reply;
}

Json::Value describe(const std::string& name, const std::string& bytes) {
  Json::Value reply;
  reply["name"] = name;
  reply["size"] = static_cast<Json::UInt64>(bytes.size());
  reply["crc32"] = Json::UInt(crc32Of(bytes));
  reply["md5"] = md5Of(bytes);
  return reply;
}

bool validName(const std::string& name) { return !name.empty() && name.size() <= 255; }

// The bytes and permission bits of the regular file at `path` (links followed), at most `limit`
// bytes; false with the reason in `problem` otherwise.
bool readLocalFile(const std::string& path, std::size_t limit, PackageFile& file, std::string& problem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = "cannot open " + path;
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= limit;
  if (!ok) problem = path + " is not a regular file within the size limit";
  std::string bytes(ok ? static_cast<std::size_t>(info.st_size) : 0, '\0');
  for (std::size_t done = 0; ok && done < bytes.size();) {
    // A read may return less than asked, so each one continues at `done`: with 10 bytes wanted and
    // 4 read, the next asks for 6 at offset 4.
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero here means the file ended before the size fstat gave, as when it shrank meanwhile; that
    // is a failure, or the contents would end in zero bytes.
    if (n <= 0) {
      problem = "cannot read " + path;
      ok = false;
    }
    done += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  ::close(fd);
  if (!ok) return false;
  file.contents = std::move(bytes);
  // Drops the file type, set-id and sticky bits: 0100644 becomes 0644.
  file.mode = static_cast<unsigned>(info.st_mode & 0777);
  return true;
}

}  // namespace

HostSimulator::HostSimulator(std::string folder, std::string certificate, std::string key)
    : folder_(std::move(folder)), certificate_(std::move(certificate)), key_(std::move(key)) {}

// The servers are declared before mutex_ and the maps, so without these stops their threads could
// outlive that state. Grants go last because call handlers can add them. The list is swapped out
// under the lock but stopped outside it, since stop joins connection threads that may be waiting
// for mutex_ in record.
HostSimulator::~HostSimulator() {
  if (login_) login_->stop();
  if (loginTls_) loginTls_->stop();
  if (controller_) controller_->stop();
  std::vector<std::unique_ptr<LoopbackServer>> grants;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    grants.swap(grants_);
  }
  for (auto& grant : grants) grant->stop();
}

std::string HostSimulator::start() {
  login_ = std::make_unique<RpcServer>(
      "login", [this](CallContext& context) { return makeLoginProcessor(*this, context, false); }, *this);
  controller_ = std::make_unique<RpcServer>(
      "controller", [this](CallContext& context) { return makeControllerProcessor(*this, context); }, *this);
  std::string problem = login_->start();
  if (problem.empty()) problem = controller_->start();
  // Without a certificate `problem` is empty here, so this return serves both a failure and a
  // complete start without TLS.
  if (!problem.empty() || certificate_.empty()) return problem;
  // Must come before the TLS Login server is made, which keeps a raw pointer to the context;
  // stream grants use it later too.
  tls_ = makeServerContext(certificate_, key_, problem);
  if (!tls_) return problem;
  loginTls_ = std::make_unique<RpcServer>(
      "login_tls", [this](CallContext& context) { return makeLoginProcessor(*this, context, true); }, *this,
      tls_.get());
  return loginTls_->start();
}

HostAnswers HostSimulator::answers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_;
}

// The stored request is evaluated anew at each call, so replacing the file later changes the size,
// checksums and manifest served, except where the request gave its own values.
LOGIN::ClientBootInfo HostSimulator::bootInfo(int platform) {
  std::lock_guard<std::mutex> lock(mutex_);
  LOGIN::ClientBootInfo info;
  auto found = bootInfos_.find(std::to_string(platform));
  if (found == bootInfos_.end()) found = bootInfos_.find("*");
  if (found == bootInfos_.end()) {
    info.error = LOGIN::DownloadError::software_not_found;
    return info;
  }
  const Json::Value& spec = found->second;
  const std::string fileName = spec.get("file", "").asString();
  const auto file = files_.find(fileName);
  const std::string empty;
  // Both branches are const lvalues, so this binds a reference; a temporary in place of `empty`
  // would force a copy of the whole file.
  const std::string& bytes = file != files_.end() ? *file->second.bytes : empty;
  info.id = spec.get("id", 0).asInt();
  info.source = static_cast<LOGIN::ClientBootingSource::type>(spec.get("source", 0).asInt());
  info.archiveSize = spec.isMember("archiveSize") ? spec["archiveSize"].asInt() : static_cast<int32_t>(bytes.size());
  // JSON holds the CRC unsigned but this field is signed: the bits are kept, so 4294967295 becomes
  // -1.
  info.archiveCRC32 = static_cast<int32_t>(spec.isMember("archiveCRC32") ? spec["archiveCRC32"].asUInt()
                                                                           : crc32Of(bytes));
  info.md5 = spec.isMember("md5") ? spec["md5"].asString() : md5Of(bytes);
  info.versionFile = spec.isMember("versionFile") ? spec["versionFile"].asString()
                     : file != files_.end()       ? file->second.manifest
                                                  : std::string();
  info.romVersion = spec.get("romVersion", "").asString();
  info.error = static_cast<LOGIN::DownloadError::type>(spec.get("error", 0).asInt());
  info.hardwareVersion = spec.get("hardwareVersion", "").asString();
  return info;
}

LOGIN::DownloadServiceInfo HostSimulator::grantDownload(int32_t id, bool stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  LOGIN::DownloadServiceInfo answer;
  const auto found = downloads_.find(id);
  if (found == downloads_.end()) {
    answer.error = LOGIN::DownloadError::software_not_found;
    return answer;
  }
  // A scripted error wins before the file is looked up, so such an entry needs no file.
  if (found->second.error != 0) {
    answer.error = static_cast<LOGIN::DownloadError::type>(found->second.error);
    return answer;
  }
  std::string problem;
  answer.port = startGrantLocked(found->second.file, stream, problem);
  if (answer.port == 0) {
    std::fprintf(stderr, "host-sim: download %d: %s\n", id, problem.c_str());
    answer.error = LOGIN::DownloadError::temporarily_unavailable;
  }
  return answer;
}

int HostSimulator::startGrantLocked(const std::string& file, bool stream, std::string& problem) {
  const auto found = files_.find(file);
  if (found == files_.end()) {
    problem = "no file \"" + file + "\"";
    return 0;
  }
  // Grants stay in the list until the destructor, so this bounds all grants over the simulator's
  // life, not those in use at once.
  if (grants_.size() >= kMaxGrants) {
    problem = "too many grants";
    return 0;
  }
  auto grant = std::make_shared<FileGrant>();
  grant->name = file;
  // Shares the bytes by pointer: a later addFile under the same name puts a new string in the map
  // while this grant keeps serving the old one.
  grant->bytes = found->second.bytes;
  if (stream && !tls_) {
    problem = "no TLS certificate given";
    return 0;
  }
  std::unique_ptr<LoopbackServer> server;
  if (stream) {
    server = std::make_unique<StreamServer>(grant, *this, tls_.get());
  } else {
    server = std::make_unique<RpcServer>(
        "file", [grant](CallContext& context) { return makeFileProcessor(grant, context); }, *this);
  }
  problem = server->start();
  if (!problem.empty()) return 0;
  const int port = server->port();
  // The ports command reads these two vectors by one index, so both grow together, and only after
  // a successful start.
  grants_.push_back(std::move(server));
  grantFiles_.push_back(file);
  return port;
}

std::optional<Fault> HostSimulator::onCall(const std::string& service, const std::string& method, int call,
                                           int callOfAll) {
  return faults_.take(service, method, call, callOfAll);
}

std::optional<Fault> HostSimulator::onConnect(const std::string& service, int connection) {
  return faults_.takeForConnection(service, connection);
}

// Past the limit new entries are dropped silently and the oldest stay; clearing through the
// requests command makes room again.
void HostSimulator::record(Json::Value entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (records_.size() < kMaxRecords) records_.append(std::move(entry));
}

// The description is computed before `bytes` is moved away, and before the lock, so hashing a
// large file does not hold up running calls. A name already in use is replaced.
Json::Value HostSimulator::addFile(const std::string& name, std::string bytes, std::string manifest) {
  Json::Value reply = describe(name, bytes);
  if (!manifest.empty()) reply["manifest"] = manifest;
  std::lock_guard<std::mutex> lock(mutex_);
  files_[name] = StoredFile{std::make_shared<const std::string>(std::move(bytes)), std::move(manifest)};
  return reply;
}

// The commands capture `this`, so they must not run after the simulator is gone. They may be added
// before start, which is why ports checks for servers not yet made.
void HostSimulator::addCommands(zsim::ControlServer& control) {
  control.add("ports", [this](const Json::Value&) {
    Json::Value reply;
    reply["login"] = login_ ? login_->port() : 0;
    reply["login_tls"] = loginTls_ ? loginTls_->port() : 0;
    reply["controller"] = controller_ ? controller_->port() : 0;
    reply["grants"] = Json::Value(Json::arrayValue);
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < grants_.size(); ++i) {
      Json::Value grant;
      grant["port"] = grants_[i]->port();
      grant["file"] = grantFiles_[i];
      grant["stream"] = grants_[i]->service() == "stream";
      reply["grants"].append(grant);
    }
    return reply;
  });

  control.add("file", [this](const Json::Value& request) {
    const std::string name = request.get("name", "").asString();
    const Json::UInt64 size = request.get("size", 0).asUInt64();
    if (!validName(name)) return failure("bad name");
    if (size > kMaxFileBytes) return failure("size above the limit");
    return addFile(name, patternBytes(size, request.get("seed", 1).asUInt()), {});
  });

  control.add("package", [this](const Json::Value& request) {
    const std::string name = request.get("name", "win.data").asString();
    if (!validName(name)) return failure("bad name");
    std::map<std::string, PackageFile> files;
    const Json::Value& given = request["files"];
    const Json::Value& copies = request["copies"];
    if (given.isObject()) {
      for (const std::string& path : given.getMemberNames()) files[path].contents = given[path].asString();
    } else if (!copies.isObject()) {
      files["readme.txt"].contents = "host-sim package\n";
    }
    std::string problem;
    std::size_t total = 0;
    if (copies.isObject()) {
      for (const std::string& path : copies.getMemberNames()) {
        PackageFile& file = files[path];
        // Each copy may use only what earlier ones left: after 200 MiB of the 512 MiB limit, the
        // next may have 312 MiB. So `total` cannot exceed kMaxFileBytes and the subtraction cannot
        // wrap.
        if (!readLocalFile(copies[path].asString(), kMaxFileBytes - total, file, problem)) return failure(problem);
        total += file.contents.size();
      }
    }
    Package package = buildPackage(name, request.get("version", "1.0.0.1").asString(), files,
                                   request.get("xz", true).asBool(), request.get("damaged", false).asBool(),
                                   folder_, problem);
    if (!problem.empty()) return failure(problem);
    return addFile(name, std::move(package.bytes), std::move(package.manifest));
  });

  control.add("firmware", [this](const Json::Value& request) {
    const std::string name = request.get("name", "zrb20rom.data").asString();
    const Json::UInt64 size = request.get("size", 4096).asUInt64();
    if (!validName(name)) return failure("bad name");
    if (size > kMaxFileBytes) return failure("size above the limit");
    return addFile(name,
                   buildFirmware(request.get("hw_id", 0).asUInt(), request.get("sw_id", 0).asUInt(), size,
                                 request.get("seed", 2).asUInt()),
                   {});
  });

  control.add("bootinfo", [this](const Json::Value& request) {
    const std::string platform = request.isMember("platform") ? std::to_string(request["platform"].asInt()) : "*";
    const int32_t id = request.get("id", 0).asInt();
    {
      // The block releases the lock before bootInfo takes the same mutex below; holding it across
      // that call would deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      bootInfos_[platform] = request;
      // Replaces any download entry for this id, along with an error scripted there; an `error` in
      // this request affects only the boot info.
      if (request.isMember("file")) downloads_[id] = Download{request["file"].asString(), 0};
    }
    // "*" has no number, so -1 stands in: unless platform -1 has its own entry, the lookup falls
    // back to "*".
    const LOGIN::ClientBootInfo served = bootInfo(platform == "*" ? -1 : std::stoi(platform));
    Json::Value reply;
    reply["id"] = served.id;
    reply["archiveSize"] = served.archiveSize;
    reply["archiveCRC32"] = Json::UInt(static_cast<std::uint32_t>(served.archiveCRC32));
    reply["md5"] = served.md5;
    reply["versionFile"] = served.versionFile;
    return reply;
  });

  control.add("download", [this](const Json::Value& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The file is not looked up until a download is asked for, so this may come before the command
    // that adds it.
    downloads_[request.get("id", 0).asInt()] =
        Download{request.get("file", "").asString(), request.get("error", 0).asInt()};
    return Json::Value(Json::objectValue);
  });

  control.add("grant", [this](const Json::Value& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string problem;
    const int port =
        startGrantLocked(request.get("file", "").asString(), request.get("stream", false).asBool(), problem);
    if (port == 0) return failure(problem);
    Json::Value reply;
    reply["port"] = port;
    return reply;
  });

  control.add("answers", [this](const Json::Value& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each default is the current value, so absent fields stay as they are: a request with only
    // upgrade_state 3 changes nothing else.
    answers_.checkversion = request.get("checkversion", answers_.checkversion).asString();
    answers_.hwUpgradeId = request.get("hw_upgrade_id", answers_.hwUpgradeId).asInt();
    answers_.swUpgradeId = request.get("sw_upgrade_id", answers_.swUpgradeId).asInt();
    answers_.upgradeIdResult = request.get("upgrade_id_result", answers_.upgradeIdResult).asInt();
    answers_.hiddenWifi = request.get("hidden_wifi", answers_.hiddenWifi).asBool();
    answers_.positioner = request.get("positioner", answers_.positioner).asBool();
    answers_.upgradeState = request.get("upgrade_state", answers_.upgradeState).asInt();
    return Json::Value(Json::objectValue);
  });

  control.add("fault", [this](const Json::Value& request) {
    const std::string problem = faults_.add(request);
    return problem.empty() ? Json::Value(Json::objectValue) : failure(problem);
  });

  control.add("faults_clear", [this](const Json::Value&) {
    faults_.clear();
    return Json::Value(Json::objectValue);
  });

  control.add("requests", [this](const Json::Value& request) {
    Json::Value reply;
    std::lock_guard<std::mutex> lock(mutex_);
    // Copying and clearing under one lock means a call recorded meanwhile lands in this reply or
    // stays for the next, and is not lost between them.
    reply["requests"] = records_;
    if (request.get("clear", false).asBool()) records_ = Json::Value(Json::arrayValue);
    return reply;
  });
}

}  // namespace hsim
