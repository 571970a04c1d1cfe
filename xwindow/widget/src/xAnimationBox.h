// A view that shows its frames one after another at a fixed interval while it is on screen (the
// busy indicators). Frames come from "pics": names separated by ",", or one GIF name; they are
// loaded when the view learns its scale. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/window/xView.h"

class xAnimationBox : public xKernel::xSlotHandler, public xKernel::xTimerHandler, public xView {
 public:
  xAnimationBox();
  ~xAnimationBox() override;

  // Starts the frame timer (nothing for an interval of 0 or less); `restart` goes back to the
  // first frame.
  void start(bool restart);
  void stop();
  // Replaces the frames with copies of `frames` from the first one; the timer stops and the
  // picture list is forgotten.
  void setPictures(const std::vector<xImage>& frames);

  int currentFrame() const { return m_index; }
  int interval() const { return m_intervalMs; }
  const std::vector<xImage>& frames() const { return m_frames; }
  bool isRunning() const { return m_timer.isActive(); }

  // ---- xView ----
  void loadAttributes(pugi::xml_node element) override;
  bool onScaleChanged(float newScale, float oldScale) override;
  bool paintContent(xPainter& painter) override;
  int wrapContentWidth() override;
  int wrapContentHeight() override;

 private:
  int onAppearChanged(xSignal* signal, int appeared, void* p1, int v2, void* p2);
  void onFrame(xKernel::xThreadTimer* timer, int value);
  void loadFrames(float scale);

  std::vector<xImage> m_frames;
  int m_intervalMs = 500;
  int m_index = 0;
  xKernel::xThreadTimer m_timer;
  std::string m_pics;
};

xView* createAnimationBox();
