// host-sim: the meeting-room host as a separate process, for tests and the demo.
//
//   host-sim --folder <dir> [--tls-cert <chain.pem> --tls-key <key.pem>]
//
// Serves Login and the device controller service on ephemeral 127.0.0.1 ports (the "ports"
// command names them), Login over TLS too when given a certificate chain and its key, and its
// control socket at <dir>/control.sock, which appears once it accepts commands (host.h lists
// them). Ends on SIGTERM or SIGINT.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "control.h"
#include "event_loop.h"
#include "process_setup.h"
#include "host.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: host-sim --folder <dir> [--tls-cert <chain.pem> --tls-key <key.pem>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, certificate, key;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) {
      folder = argv[++i];
    } else if (std::strcmp(argv[i], "--tls-cert") == 0 && i + 1 < argc) {
      certificate = argv[++i];
    } else if (std::strcmp(argv[i], "--tls-key") == 0 && i + 1 < argc) {
      key = argv[++i];
    } else {
      return usage();
    }
  }
  if (folder.empty() || certificate.empty() != key.empty()) return usage();
  const int signalFd = zsim::prepareSimulatorProcess("host-sim", folder);
  if (signalFd < 0) return 1;

  zsim::EventLoop loop;
  loop.watch(signalFd, POLLIN, [&loop](short) { loop.stop(); });
  int result = 0;
  {
    hsim::HostSimulator host(folder, certificate, key);
    zsim::ControlServer control(loop);
    host.addCommands(control);
    std::string problem = host.start();
    if (problem.empty()) problem = control.listen(folder + "/control.sock");
    if (!problem.empty()) {
      std::fprintf(stderr, "host-sim: %s\n", problem.c_str());
      result = 1;
    } else if (!loop.run()) {
      std::fprintf(stderr, "host-sim: poll failed: %s\n", std::strerror(errno));
      result = 1;
    }
  }
  ::close(signalFd);
  return result;
}
