/*
 * Keeps the pixels of a window in client memory and sends rectangles of them to a drawable. The
 * constructor tries a shared segment when asked to and falls back to ownPixels_; if neither gives
 * 32 bits a pixel, image_ stays null and valid() is false. A frame goes waitUntilRead(), writes
 * through row(), then put(). With a shared segment, put() sets pendingPut_, and waitUntilRead() or
 * markRead() clears it.
 */
#include "xwindow/platform/x11/x11_image.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "xwindow/kernel/xlog.h"
#include "xwindow/platform/x11/x11_backend.h"

namespace xPlatform {

namespace {

// Long enough for a loaded server; a server that never answers costs one stale frame.
constexpr int kPutReadTimeoutMs = 1000;

}  // namespace

X11Image::X11Image(X11Backend& backend, Visual* visual, int depth, int width, int height, bool shared)
    : backend_(backend), width_(width), height_(height) {
  Display* display = backend.display();
  if (shared && backend.shmAvailable()) {
    image_ = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment_,
                             static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image_ != nullptr) {
      // The size comes from bytes_per_line, which Xlib works out, padding included: 100 pixels at
      // 32 bits give 400 bytes a row, so 50 rows need 20000 bytes.
      segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
      void* address = segment_.shmid >= 0 ? shmat(segment_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
      if (address != reinterpret_cast<void*>(-1)) {
        segment_.shmaddr = image_->data = static_cast<char*>(address);
        segment_.readOnly = False;
        // A remote or refusing server answers with an error: then plain puts.
        const int error = backend.trapErrors([&] {
          XShmAttach(display, &segment_);
          // XShmAttach only queues a request. The round trip brings a refusal back while errors
          // are still trapped; without it the attach would seem to succeed.
          XSync(display, False);
        });
        shared_ = error == 0;
      }
      // Marked for removal now: it goes when both sides have detached, even after a crash.
      if (segment_.shmid >= 0) shmctl(segment_.shmid, IPC_RMID, nullptr);
      if (!shared_) {
        if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
        segment_ = {};
        // XDestroyImage also frees the data pointer, and this address came from shmat, not malloc.
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
      }
    }
  }
  if (image_ == nullptr) {
    image_ = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                          static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (image_ == nullptr) return;
    // The vector is not resized after this, so the pointer handed to image_ stays good for as long
    // as the object lives.
    ownPixels_.assign(static_cast<std::size_t>(image_->bytes_per_line) * height, 0);
    image_->data = ownPixels_.data();
  }
  // row() hands out 32-bit words, so another pixel size cannot be used. The destructor returns
  // early on a null image_, hence the segment is released here.
  if (image_->bits_per_pixel != 32) {
    xLog(xLogError, "x11: %d bits a pixel at depth %d: no present", image_->bits_per_pixel, depth);
    if (shared_) {
      XShmDetach(display, &segment_);
      shmdt(segment_.shmaddr);
      shared_ = false;
    }
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
  }
}

// On a lost connection only local memory is released. Otherwise the pending completion is awaited
// first, then the server is told to detach before the mapping goes.
X11Image::~X11Image() {
  if (image_ == nullptr) return;
  if (shared_) {
    if (!backend_.lost()) {
      waitUntilRead();
      XShmDetach(backend_.display(), &segment_);
      XSync(backend_.display(), False);
    }
    shmdt(segment_.shmaddr);
  }
  image_->data = nullptr;  // not Xlib's to free
  XDestroyImage(image_);
}

// Needs a valid image and a y inside it; neither is checked. With a stride of 400, row 3 starts at
// byte 1200.
std::uint32_t* X11Image::row(int y) {
  return reinterpret_cast<std::uint32_t*>(image_->data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line);
}

int X11Image::stride() const { return image_->bytes_per_line; }

void X11Image::waitUntilRead() {
  if (!pendingPut_ || backend_.lost()) return;
  const int type = backend_.shmCompletionType();
  const Drawable drawable = pendingDrawable_;
  XEvent event;
  // Matching the drawable as well as the type leaves completions for other windows in the queue.
  // After a time-out pendingPut_ is cleared too, so the same put is not waited for twice.
  if (!backend_.waitForEvent(
          [type, drawable](const XEvent& e) {
            return e.type == type && reinterpret_cast<const XShmCompletionEvent&>(e).drawable == drawable;
          },
          kPutReadTimeoutMs, event)) {
    xLog(xLogWarning, "x11: no completion of a shared put in %d ms", kPutReadTimeoutMs);
  }
  pendingPut_ = false;
}

void X11Image::put(Drawable drawable, GC gc, const xRect& area) {
  if (image_ == nullptr || backend_.lost()) return;
  // An area reaching outside the image is cut to it, since pixels beyond it do not exist; an empty
  // rest sends nothing.
  const xRect clipped = area.intersected(xRect{0, 0, width_, height_});
  if (clipped.isEmpty()) return;
  Display* display = backend_.display();
  if (shared_) {
    // The final True asks the server for the completion event that waitUntilRead() looks for.
    XShmPutImage(display, drawable, gc, image_, clipped.left, clipped.top, clipped.left, clipped.top,
                 static_cast<unsigned>(clipped.width()), static_cast<unsigned>(clipped.height()), True);
    pendingPut_ = true;
    pendingDrawable_ = drawable;
  } else {
    XPutImage(display, drawable, gc, image_, clipped.left, clipped.top, clipped.left, clipped.top,
              static_cast<unsigned>(clipped.width()), static_cast<unsigned>(clipped.height()));
  }
  XFlush(display);
}

}  // namespace xPlatform
