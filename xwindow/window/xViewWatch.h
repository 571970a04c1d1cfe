// Views that a walk of the window manager holds while it tells them something (appeared or
// disappeared, closed). A listener the walk calls may delete any view; a view whose destruction
// begins is taken out of every watch (its entry becomes null), so the walk skips it instead of
// touching freed memory. Watches live on the UI thread's stack, the inner one ending first.
// UI thread only.
#pragma once

#include <cstddef>
#include <vector>

class xView;

class xViewWatch {
 public:
  explicit xViewWatch(xView* view);
  explicit xViewWatch(std::vector<xView*> views);
  ~xViewWatch();
  xViewWatch(const xViewWatch&) = delete;
  xViewWatch& operator=(const xViewWatch&) = delete;

  std::size_t size() const { return views_.size(); }
  // The view at `index`; null once its destruction has begun.
  xView* at(std::size_t index) const { return views_[index]; }
  // True while the view at `index` is left.
  bool alive(std::size_t index = 0) const { return views_[index] != nullptr; }

  // Every watch of this thread lets `view` go: its destruction has begun.
  static void forget(const xView* view);

 private:
  std::vector<xView*> views_;
  xViewWatch* outer_;
};
