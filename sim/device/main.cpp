// zorbelle-sim: the Zorbelle device as a separate process, for tests and the demo.
//
//   zorbelle-sim --folder <dir>
//
// Serves its HID interfaces in <dir>/hid and its drive in <dir>/volumes (point ZORBELLE_SIM at
// <dir> to use them) and its control socket at <dir>/control.sock, which appears once it accepts
// commands. Starts unplugged. Ends on SIGTERM or SIGINT, removing its sockets and its drive.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "control.h"
#include "event_loop.h"
#include "process_setup.h"
#include "command_service.h"
#include "file_service.h"
#include "link_service.h"
#include "socket_service.h"
#include "simulator.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: zorbelle-sim --folder <dir>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) {
      folder = argv[++i];
    } else {
      return usage();
    }
  }
  if (folder.empty()) return usage();
  const int signalFd = zsim::prepareSimulatorProcess("zorbelle-sim", folder);
  if (signalFd < 0) return 1;

  zsim::EventLoop loop;
  loop.watch(signalFd, POLLIN, [&loop](short) { loop.stop(); });
  int result = 0;
  {
    zsim::Simulator simulator(loop, folder);
    zsim::ControlServer control(loop);
    simulator.addCommands(control);
    zsim::LinkService linkService(simulator.link());
    linkService.addCommands(control);
    zsim::CommandService commandService(linkService);
    commandService.addCommands(control);
    zsim::SocketService socketService(loop, linkService, [&simulator] { return simulator.linkBacklog(); });
    socketService.addCommands(control);
    zsim::FileService fileService(loop, linkService, [&simulator] { return simulator.linkBacklog(); });
    fileService.addCommands(control);
    const std::string problem = control.listen(folder + "/control.sock");
    if (!problem.empty()) {
      std::fprintf(stderr, "zorbelle-sim: %s\n", problem.c_str());
      result = 1;
    } else if (!loop.run()) {
      std::fprintf(stderr, "zorbelle-sim: poll failed: %s\n", std::strerror(errno));
      result = 1;
    }
  }
  ::close(signalFd);
  return result;
}
