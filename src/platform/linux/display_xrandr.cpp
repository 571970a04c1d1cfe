/*
 * Reads the arrangement of the X screen's outputs through RandR and switches the active ones
 * between one shared origin and a side-by-side row. readScreen turns the server's replies into
 * plain Output values; topologyOf and layoutFor work on such values alone, without a connection.
 * setDisplayTopology applies the computed origins to the CRTCs and keeps their modes. Each read or
 * change opens its own connection and, while it works, replaces the X error handler, which the
 * whole process shares.
 */
#include "platform/display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

namespace platform::display {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct ResourcesFree {
  void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
using ResourcesPtr = std::unique_ptr<XRRScreenResources, ResourcesFree>;

struct CrtcFree {
  void operator()(XRRCrtcInfo* info) const { XRRFreeCrtcInfo(info); }
};
using CrtcPtr = std::unique_ptr<XRRCrtcInfo, CrtcFree>;

struct OutputFree {
  void operator()(XRROutputInfo* info) const { XRRFreeOutputInfo(info); }
};
using OutputPtr = std::unique_ptr<XRROutputInfo, OutputFree>;

// Xlib's default handler ends the process on an X error; a refused change is not worth that.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

class ScopedErrorHandler {
 public:
  ScopedErrorHandler() : previous_(XSetErrorHandler(ignoreXError)) {}
  ~ScopedErrorHandler() { XSetErrorHandler(previous_); }
  ScopedErrorHandler(const ScopedErrorHandler&) = delete;
  ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

 private:
  int (*previous_)(Display*, XErrorEvent*);
};

DisplayPtr openDisplay() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return nullptr;
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  // RandR 1.3 is the first version with XRRGetScreenResourcesCurrent, which readOutputs calls, so
  // 1.2 is refused.
  if (!XRRQueryExtension(display.get(), &eventBase, &errorBase) ||
      !XRRQueryVersion(display.get(), &major, &minor) || (major == 1 && minor < 3)) {
    return nullptr;
  }
  return display;
}

// One active CRTC: the outputs it drives and how, kept to set it again at another origin.
struct ActiveCrtc {
  RRCrtc crtc = 0;
  Output output;
  RRMode mode = 0;
  Rotation rotation = RR_Rotate_0;
  // Copied out of the CRTC info, which is freed before this list is used.
  std::vector<RROutput> outputs;
};

// The screen's outputs, and the CRTCs behind the active ones.
void readScreen(Display* display, XRRScreenResources* resources, std::vector<Output>& outputs,
                std::vector<ActiveCrtc>* crtcs) {
  for (int i = 0; i < resources->noutput; ++i) {
    OutputPtr info(XRRGetOutputInfo(display, resources, resources->outputs[i]));
    if (!info) continue;
    Output output;
    if (info->connection != RR_Disconnected && info->crtc != 0) {
      CrtcPtr crtc(XRRGetCrtcInfo(display, resources, info->crtc));
      if (crtc && crtc->mode != 0) {
        output = {true, crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
        if (crtcs) {
          // Mirrored outputs can share one CRTC; it is recorded once, so that it is later
          // configured once with all its outputs.
          const bool known = std::any_of(crtcs->begin(), crtcs->end(),
                                         [&](const ActiveCrtc& c) { return c.crtc == info->crtc; });
          if (!known) {
            crtcs->push_back({info->crtc, output, crtc->mode, crtc->rotation,
                              std::vector<RROutput>(crtc->outputs, crtc->outputs + crtc->noutput)});
          }
        }
      }
    }
    outputs.push_back(output);
  }
}

}  // namespace

Topology topologyOf(const std::vector<Output>& outputs) {
  std::vector<Output> active;
  for (const Output& o : outputs) {
    if (o.active) active.push_back(o);
  }
  if (active.size() < 2) return Topology::none;
  // Only origins count, not sizes. With origins (0,0), (0,0) and (1920,0) one differs, so the
  // result is extend.
  const bool oneOrigin = std::all_of(active.begin(), active.end(), [&](const Output& o) {
    return o.x == active.front().x && o.y == active.front().y;
  });
  return oneOrigin ? Topology::clone : Topology::extend;
}

std::vector<Output> layoutFor(const std::vector<Output>& outputs, bool clone) {
  std::vector<Output> out = outputs;
  int nextX = 0;
  for (Output& o : out) {
    if (!o.active) continue;
    // Active widths of 1920 and 1280 give x = 0 and 1920 when extending, and 0 for both when
    // cloning. Order and length match the input, which setDisplayTopology relies on to pair
    // entries by index.
    o.x = clone ? 0 : nextX;
    o.y = 0;
    nextX += o.width;
  }
  return out;
}

bool readOutputs(std::vector<Output>& outputs) {
  outputs.clear();
  DisplayPtr display = openDisplay();
  if (!display) return false;
  // An output unplugged while it is read raises an X error, whose default handler ends the process.
  ScopedErrorHandler errors;
  ResourcesPtr resources(XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get())));
  if (!resources) return false;
  readScreen(display.get(), resources.get(), outputs, nullptr);
  // Errors arrive asynchronously; waiting here lets them reach ignoreXError before the end of the
  // scope restores the previous handler.
  XSync(display.get(), False);
  return true;
}

// The clone flag is written only when the result is true; a failed read or fewer than two active
// outputs leaves it as it was.
bool queryDisplayTopology(bool& clone) {
  std::vector<Output> outputs;
  if (!readOutputs(outputs)) return false;
  switch (topologyOf(outputs)) {
    case Topology::clone:
      clone = true;
      return true;
    case Topology::extend:
      clone = false;
      return true;
    case Topology::none:
      break;
  }
  return false;
}

void setDisplayTopology(bool clone) {
  DisplayPtr display = openDisplay();
  if (!display) return;
  ScopedErrorHandler errors;
  Display* dpy = display.get();
  const Window root = DefaultRootWindow(dpy);
  // Unlike the Current variant in readOutputs, this call has the server probe the hardware again,
  // so the change starts from fresh data.
  ResourcesPtr resources(XRRGetScreenResources(dpy, root));
  if (!resources) return;
  std::vector<Output> outputs;
  std::vector<ActiveCrtc> crtcs;
  readScreen(dpy, resources.get(), outputs, &crtcs);
  if (crtcs.size() < 2) return;

  std::vector<Output> current;
  for (const ActiveCrtc& c : crtcs) current.push_back(c.output);
  const std::vector<Output> wanted = layoutFor(current, clone);
  int width = 0;
  int height = 0;
  // The screen must enclose every CRTC: 1920x1080 beside 1280x1024 needs 3200x1080, while cloned
  // they need 1920x1080.
  for (const Output& o : wanted) {
    width = std::max(width, o.x + o.width);
    height = std::max(height, o.y + o.height);
  }
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  if (!XRRGetScreenSizeRange(dpy, root, &minWidth, &minHeight, &maxWidth, &maxHeight)) return;
  // Checked before anything is switched off, so a layout too large for the server leaves the
  // screen as it was.
  if (width > maxWidth || height > maxHeight) return;
  width = std::max(width, minWidth);
  height = std::max(height, minHeight);

  // The grab keeps other clients from acting on the half-changed state until the CRTCs are set
  // again.
  XGrabServer(dpy);
  // Every CRTC is switched off first so none lies outside the screen while its size changes.
  for (const ActiveCrtc& c : crtcs) {
    XRRSetCrtcConfig(dpy, resources.get(), c.crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
  }
  const int screen = DefaultScreen(dpy);
  // The size in millimetres is scaled to keep the resolution: 1920 pixels on 508 mm is 96 dpi, so
  // 3200 pixels become 846 mm. The lower bound of 1 avoids dividing by a reported size of zero.
  const double dpiX = 25.4 * DisplayWidth(dpy, screen) / std::max(1, DisplayWidthMM(dpy, screen));
  const double dpiY = 25.4 * DisplayHeight(dpy, screen) / std::max(1, DisplayHeightMM(dpy, screen));
  XRRSetScreenSize(dpy, root, width, height, static_cast<int>(25.4 * width / dpiX),
                   static_cast<int>(25.4 * height / dpiY));
  for (std::size_t i = 0; i < crtcs.size(); ++i) {
    ActiveCrtc& c = crtcs[i];
    XRRSetCrtcConfig(dpy, resources.get(), c.crtc, CurrentTime, wanted[i].x, wanted[i].y, c.mode, c.rotation,
                     c.outputs.data(), static_cast<int>(c.outputs.size()));
  }
  XUngrabServer(dpy);
  XSync(dpy, False);
}

}  // namespace platform::display
