// The X11 backend's present of a 560 x 360 frame on an Xvfb the program starts: through the
// window (MIT-SHM when the server attaches the segment; the label names the path taken), beside a plain XPutImage of the same
// frame to the same window (the baseline). Each present ends when the server has drawn it.
#include <benchmark/benchmark.h>

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "support/x_server.h"
#include "xwindow/platform/x11/x11_backend.h"
#include "xwindow/platform/x11/x11_window.h"

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 360;

// A sink that hears nothing of interest.
class QuietSink : public xPlatform::WindowEventSink {
 public:
  void onMouseMove(const xPlatform::MouseInput&) override {}
  void onMouseDown(const xPlatform::MouseInput&) override {}
  void onMouseUp(const xPlatform::MouseInput&) override {}
  void onDoubleClick(const xPlatform::MouseInput&) override {}
  void onMouseWheel(const xPlatform::MouseInput&, int) override {}
  void onMouseLeave() override {}
  bool onKeyDown(const xPlatform::KeyInput&) override { return false; }
  bool onKeyUp(const xPlatform::KeyInput&) override { return false; }
  void onChar(char16_t) override {}
  void onImeStartComposition() override {}
  void onImeComposition(const std::u16string&, int) override {}
  void onImeResult(const std::u16string&) override {}
  void onImeEndComposition() override {}
  void onActivate(bool) override {}
  // Both flags are returned whatever the two rectangles are, so the answer never depends on the
  // arguments.
  unsigned onRectChanging(const xRect&, const xRect&) override { return xPlatform::kRectMove | xPlatform::kRectSize; }
  void onMove(const xPoint&) override {}
  void onSize(xPlatform::SizeKind, const xPoint&) override {}
  void onSystemMoveStart() override {}
  void onSystemMoveEnd() override {}
  void onPaint() override {}
  void onDisplayChange() override {}
  void onCloseRequest() override {}
  void onDestroyed() override {}
};

// Member order matters here: the server is declared first, so it is destroyed after everything
// else. The sink is handed to the window and is declared before it for the same reason.
struct Stage {
  // The server and the frame are initialised before the body runs, so the body only checks that
  // the server is up. The backend has to be registered before it is selected, and selected before
  // it can make a window.
  Stage() : frame(static_cast<std::size_t>(kWidth) * kHeight) {
    if (!server.running()) bench::setupFailed("Xvfb did not start");
    xPlatform::registerX11Backend();
    if (!xPlatform::selectBackend("x11")) bench::setupFailed("the x11 backend did not open the display");
    backend = xPlatform::X11Backend::current();
    xPlatform::WindowParams params;
    params.rect.setXYWH(0, 0, kWidth, kHeight);
    window = backend->createWindow(params, sink);
    if (window == nullptr || !window->show(xPlatform::ShowCommand::ShowNoActivate)) {
      bench::setupFailed("no window");
    }
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The OR keeps the top byte at 0xff even where the product spills into it. At x = 5, y = 3
        // the XOR is 6 and the pixel 0xff060c12; at an XOR of 256 the product is 0x01020300 and
        // the pixel still becomes 0xff020300.
        frame[static_cast<std::size_t>(y) * kWidth + x] = 0xff000000u | static_cast<std::uint32_t>(x ^ y) * 0x010203u;
      }
    }
  }
  ~Stage() {
    // Members are destroyed only after this body, so the window has to be dropped by hand to go
    // before the backend that made it.
    window.reset();
    xPlatform::releaseBackend();
  }
  // Runs what the loop would, so completions do not pile up.
  void drain() {
    // Events are taken until null comes back, and the returned pointers are dropped.
    while (backend->takeEvent() != nullptr) {
    }
  }

  testing_support::XServer server;
  QuietSink sink;
  xPlatform::X11Backend* backend = nullptr;
  std::unique_ptr<xPlatform::NativeWindow> window;
  std::vector<std::uint32_t> frame;
};

// Built on the first call and shared by both benchmarks, so they draw to one window. They call it
// before their timed loops, which keeps the setup out of the figures.
Stage& stage() {
  static Stage instance;
  return instance;
}

void BM_PresentThroughWindow(benchmark::State& state) {
  Stage& s = stage();
  // The last value is the length of a row in bytes, 560 x 4 = 2,240.
  const xScreenPixels pixels{s.frame.data(), kWidth, kHeight, kWidth * 4};
  for (auto _ : state) {
    if (!s.window->presentPixels(pixels, {0, 0, kWidth, kHeight})) {
      state.SkipWithError("present failed");
      break;
    }
    // XSync returns once the server has processed the requests, which puts its work inside the
    // measured time. False leaves queued events in place for the drain.
    XSync(s.backend->display(), False);
    s.drain();
  }
  // The path the presents took, not the one the server offers.
  if (static_cast<const xPlatform::X11Window&>(*s.window).presentsShared()) {
    state.SetLabel("MIT-SHM");
  } else if (s.backend->shmAvailable()) {
    state.SetLabel("XPutImage (MIT-SHM offered, the segment did not attach)");
  } else {
    state.SetLabel("XPutImage (no MIT-SHM)");
  }
  // One frame is 806,400 bytes. The product is taken in 64 bits, as a 32-bit int would overflow
  // after 2,663 iterations.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_PresentThroughWindow)->Unit(benchmark::kMicrosecond);

void BM_PutImage_baseline(benchmark::State& state) {
  Stage& s = stage();
  Display* display = s.backend->display();
  const int screen = DefaultScreen(display);
  // XCreateImage does not copy the pixels; the image points straight into the frame, with rows
  // padded to 32 bits.
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                               ZPixmap, 0, reinterpret_cast<char*>(s.frame.data()), kWidth, kHeight, 32, kWidth * 4);
  if (image == nullptr) {
    state.SkipWithError("no XImage");
    return;
  }
  const Window target = static_cast<Window>(s.window->nativeHandle());
  GC gc = XCreateGC(display, target, 0, nullptr);
  for (auto _ : state) {
    // The same sync and drain follow as in the window benchmark, so the two loops differ only in
    // how the pixels are sent.
    XPutImage(display, target, gc, image, 0, 0, 0, 0, kWidth, kHeight);
    XSync(display, False);
    s.drain();
  }
  XFreeGC(display, gc);
  // XDestroyImage frees the data pointer as well as the structure, and this memory belongs to a
  // vector.
  image->data = nullptr;  // the frame's
  XDestroyImage(image);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_PutImage_baseline)->Unit(benchmark::kMicrosecond);

}  // namespace
