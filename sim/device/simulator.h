// The simulated device: its HID interfaces, its drive, the frame link on its link interface, and
// the control commands that script it. Device behaviour (answers, events, files, sockets) attaches as the
// frame link's receiver and adds its own control commands.
//
// Commands (see control.h for the line format):
//   plug     [interfaces: [{name, vendor, product, serial, usage_page, usage, input_length,
//            output_length, feature_length, interface}]]   default: the device as shipped, its link
//            interface and its control interface "rc8" (usage page 0xFF02)
//            [rc8: false]   without "interfaces": the link interface alone, a device whose
//            control interface is missing
//            [volume: {name ("ZORBELLE"), product_id_text ("ZRB30 Disk"), serial (the link
//            interface's), files: {"<path in the drive>": "<text>"}, copies: {"<path in the
//            drive>": "<absolute local file>"}, absent (false)}]   the drive, after the
//            interfaces; without the field a default drive without files, with absent: true none.
//            Its vendor and product are the link interface's (else the first interface's).
//   unplug             the drive (identity file first, then its folder), then the interfaces
//   glitch   ms        unplug now, plug the same interfaces and drive again `ms` later
//   drop     type [count]   drop answers of a frame type (count absent or negative: all; 0 ends it)
//   delay    type ms   hold answers of a frame type back (0 ends it)
//   skip     [count]   the next checked frame's sequence number jumps by count (default 1)
//   corrupt            the next frame with payload goes out with its first payload byte inverted
//   inject   type [sid flags handle payload(hex)]   send a frame as the device
//   trace    [clear]   the frames so far, both directions
//   status             {plugged, interfaces: [{name, connected}]}
//   rc8_...            the second interface's behaviour and faults (rc8_device.h)
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control.h"
#include "event_loop.h"
#include "frame_link.h"
#include "hid_port.h"
#include "rc8_device.h"
#include "volume.h"

namespace zsim {

// The interface that carries the frame link.
inline constexpr const char* kLinkInterface = "link";

class Simulator {
 public:
  Simulator(EventLoop& loop, std::string folder);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  void addCommands(ControlServer& control);

  struct Interface {
    std::string name;
    platform::hid::DeviceInfo info;
  };
  // The device as shipped: the link interface and the control interface "rc8".
  static std::vector<Interface> defaultInterfaces();
  // The link interface alone.
  static Interface linkInterface();

  // "" or why not (then nothing is plugged). Plugging while plugged fails. An empty `volume`
  // plugs the interfaces alone.
  std::string plug(const std::vector<Interface>& interfaces, const std::optional<VolumeSpec>& volume = VolumeSpec());
  void unplug();

  FrameLink& link() { return link_; }
  // Reports waiting for the host on the link interface (0 when it is not plugged).
  std::size_t linkBacklog() const;
  Rc8Device& rc8() { return rc8_; }

 private:
  Json::Value onPlug(const Json::Value& request);
  Json::Value onGlitch(const Json::Value& request);
  Json::Value onInject(const Json::Value& request);
  bool sendOnLink(const Bytes& report);
  bool sendOn(const std::string& name, const Bytes& report);
  void cancelReplug();

  EventLoop& loop_;
  std::string folder_;
  std::vector<std::unique_ptr<HidPort>> ports_;
  std::vector<Interface> lastPlugged_;
  std::optional<VolumeSpec> lastVolume_ = VolumeSpec();
  std::optional<std::string> volumeName_;  // the drive while plugged
  std::optional<EventLoop::TimerId> replug_;
  FrameLink link_;
  Rc8Device rc8_;  // the second interface, "rc8", when plugged
};

}  // namespace zsim
