// The simulated meeting-room host: the Login and controller servers, started at once, and one file
// server per download grant, each on its own ephemeral 127.0.0.1 port; the files they serve;
// scripted faults; and the record of every call. Given a certificate and key it also runs Login
// over TLS (service "login_tls"), whose grants are TLS byte-stream servers (stream_server.h).
// Control commands (control.h):
//
//   ports                          {login, login_tls (0 without TLS), controller,
//                                   grants: [{port, file, stream}]}
//   file      name size [seed]     a test file of pattern bytes   -> {name, size, crc32, md5}
//   package   name version [files] [copies] [xz] [damaged]  a zip (xz-compressed unless xz is
//                                  false) of `files` ({path: contents}; a path ending in "/" is a
//                                  folder) and `copies` ({path: local file}: its bytes and mode
//                                  bits); `damaged`: the last entry's data is spoilt inside a
//                                  package that still matches its manifest
//                                  -> {name, size, crc32, md5, manifest}
//   firmware  name hw_id sw_id [size] [seed]  an image with the upgrade ids in its header
//                                  -> {name, size, crc32, md5}
//   bootinfo  [platform] id [file] [source] [romVersion] [hardwareVersion] [versionFile]
//             [error] [archiveSize] [archiveCRC32] [md5]
//                                  what getbootinfo answers to a request of `platform` (absent:
//                                  any platform without its own); size, CRC-32 and MD5 come from
//                                  `file` unless given, versionFile from the package's manifest;
//                                  also lets requesetDownload grant `file` for `id`
//   download  id file [error]      requesetDownload for `id` grants `file` (a Thrift file server,
//                                  or a stream server when asked over TLS), or answers `error`
//   grant     file [stream]        starts a file server for `file`, or with `stream` a TLS
//                                  byte-stream server -> {port}
//   answers   [checkversion] [hw_upgrade_id] [sw_upgrade_id] [upgrade_id_result]
//             [hidden_wifi] [positioner] [upgrade_state]   the other answers of the services
//   fault     ...                  see call_faults.h
//   faults_clear
//   requests  [clear]              {requests: [{service, port, method, call, connection, oneway,
//                                  args, fault}]}; `connection` (Thrift servers only) counts the
//                                  server's connections from 1: calls of different connections
//                                  may be recorded out of their order on the wire
//
// Integers in requests are JSON numbers; CRC-32 values in answers are unsigned.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "Login.h"
#include "call_faults.h"
#include "control.h"
#include "rpc_server.h"
#include "services.h"
#include "tls.h"

namespace hsim {

struct HostAnswers {
  std::string checkversion;
  int32_t hwUpgradeId = 0;
  int32_t swUpgradeId = 0;
  int32_t upgradeIdResult = 0;
  bool hiddenWifi = false;
  bool positioner = false;
  int32_t upgradeState = 0;
};

class HostSimulator : public CallHooks {
 public:
  // `folder` holds scratch files while packages are built. With `certificate` and `key` (PEM
  // files) the TLS servers run too.
  HostSimulator(std::string folder, std::string certificate, std::string key);
  // Stops every server before the state they use goes.
  ~HostSimulator() override;
  HostSimulator(const HostSimulator&) = delete;
  HostSimulator& operator=(const HostSimulator&) = delete;

  // Starts the Login and controller servers (and Login over TLS). "" or why not.
  std::string start();
  void addCommands(zsim::ControlServer& control);

  // For the handlers; any thread.
  HostAnswers answers();
  LOGIN::ClientBootInfo bootInfo(int platform);
  LOGIN::DownloadServiceInfo grantDownload(int32_t id, bool stream);

  std::optional<Fault> onCall(const std::string& service, const std::string& method, int call,
                              int callOfAll) override;
  std::optional<Fault> onConnect(const std::string& service, int connection) override;
  void record(Json::Value entry) override;

  // Bounds on what a control request may make.
  static constexpr std::size_t kMaxFileBytes = 512u * 1024 * 1024;
  static constexpr std::size_t kMaxGrants = 256;
  static constexpr std::size_t kMaxRecords = 100000;

 private:
  struct StoredFile {
    std::shared_ptr<const std::string> bytes;
    std::string manifest;  // packages only
  };
  struct Download {
    std::string file;
    int32_t error = 0;
  };

  Json::Value addFile(const std::string& name, std::string bytes, std::string manifest);
  // With mutex_ held: a new file server (or stream server) for `file`; its port, or 0.
  int startGrantLocked(const std::string& file, bool stream, std::string& problem);

  const std::string folder_;
  const std::string certificate_;
  const std::string key_;
  SslContext tls_;  // set by start() when a certificate is given
  FaultTable faults_;
  std::unique_ptr<RpcServer> login_;
  std::unique_ptr<RpcServer> loginTls_;
  std::unique_ptr<RpcServer> controller_;

  std::mutex mutex_;  // guards everything below
  std::map<std::string, StoredFile> files_;
  std::map<std::string, Json::Value> bootInfos_;  // by platform number as text, "*" for any
  std::map<int32_t, Download> downloads_;
  HostAnswers answers_;
  std::vector<std::unique_ptr<LoopbackServer>> grants_;
  std::vector<std::string> grantFiles_;
  Json::Value records_{Json::arrayValue};
};

}  // namespace hsim
